// The one file of test_headers (tests/CMakeLists.txt), whose precompiled
// header the test programs take: a target needs a file to compile it with.
