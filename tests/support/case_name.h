// How every parameterised suite names its cases: after the case's `name`
// member, which INSTANTIATE_TEST_SUITE_P takes as
//
//     INSTANTIATE_TEST_SUITE_P(Commands, RoundTrip, testing::ValuesIn(cases), case_name);
#pragma once

#include <string>

inline constexpr auto case_name = [](const auto& test) { return std::string(test.param.name); };
