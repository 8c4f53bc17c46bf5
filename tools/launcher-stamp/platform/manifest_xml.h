// The manifest's XML, read by a real XML parser: pugixml on Linux
// (manifest_xml_pugixml.cpp), Windows' own XmlLite in launcher-stamp.exe
// (manifest_xml_xmllite.cpp). core/program_facts.h says which element
// holds the level, and which level counts when there are several.
#pragma once

#include <optional>
#include <string>

#include "core/launcher_image.h"
#include "core/program_facts.h"
#include "core/result.h"

// The level attribute of the manifest's requestedExecutionLevel, as UTF-8,
// or none when it has no such element or the element no level. The
// manifest is UTF-8, or UTF-16 of either byte order by its byte order
// mark, or what its XML declaration names. Fails with
// manifest_not_well_formed, or manifest_has_doctype for a manifest with a
// document type declaration, whose entities would change what it says.
Result<std::optional<std::string>> requested_execution_level(const Bytes& manifest);

// Fills `facts`' execution_level, or manifest_problem, from its manifest.
inline void read_execution_level(ProgramFacts& facts)
{
    if (!facts.manifest) return;
    Result<std::optional<std::string>> level = requested_execution_level(*facts.manifest);
    if (!level)
        facts.manifest_problem = level.error();
    else
        facts.execution_level = level->value_or("");
}
