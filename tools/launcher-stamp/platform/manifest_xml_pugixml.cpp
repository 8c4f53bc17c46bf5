#include <pugixml.hpp>

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/manifest_xml.h"

namespace {

// pugixml keeps names as written: the namespaces are worked out here, as
// the walk goes down the tree and up again.
class Namespaces {
public:
    // Takes in the xmlns and xmlns:PREFIX attributes of `element`.
    void enter(const pugi::xml_node& element)
    {
        size_t declared = 0;
        for (const pugi::xml_attribute& attribute : element.attributes()) {
            std::string_view name = attribute.name();
            if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
            std::string prefix(name.substr(name == "xmlns" ? 5 : 6));
            bound[prefix].push_back(attribute.value());
            declared_prefixes.push_back(std::move(prefix));
            ++declared;
        }
        declared_counts.push_back(declared);
    }

    // Drops what the element last entered declared.
    void leave()
    {
        for (size_t n = declared_counts.back(); n > 0; --n) {
            bound[declared_prefixes.back()].pop_back();
            declared_prefixes.pop_back();
        }
        declared_counts.pop_back();
    }

    // The URI that `prefix` stands for ("" for no namespace), or none when
    // nothing declares it.
    std::optional<std::string_view> uri(std::string_view prefix) const
    {
        if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
        auto found = bound.find(prefix);
        if (found != bound.end() && !found->second.empty()) return found->second.back();
        if (prefix.empty()) return "";
        return std::nullopt;
    }

private:
    std::map<std::string, std::vector<std::string_view>, std::less<>> bound;
    std::vector<std::string> declared_prefixes;
    std::vector<size_t> declared_counts;
};

// A qualified name's prefix ("" when it has none) and local name.
std::pair<std::string_view, std::string_view> split_name(std::string_view name)
{
    size_t colon = name.find(':');
    if (colon == std::string_view::npos) return {"", name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

// Takes `element` in: its level when it is a requestedExecutionLevel.
// Fails on a prefix that nothing declares, and on a level given twice,
// both of which XML forbids and pugixml lets by.
Status take_element(const pugi::xml_node& element, const Namespaces& namespaces,
                    ExecutionLevels& levels)
{
    auto [prefix, local_name] = split_name(element.name());
    std::optional<std::string_view> uri = namespaces.uri(prefix);
    if (!uri) return failure(Code::manifest_not_well_formed);
    std::optional<std::string> level;
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        std::string_view name = attribute.name();
        auto [attribute_prefix, attribute_name] = split_name(name);
        if (!attribute_prefix.empty() && attribute_prefix != "xmlns" &&
            !namespaces.uri(attribute_prefix))
            return failure(Code::manifest_not_well_formed);
        if (name != "level") continue;
        if (level) return failure(Code::manifest_not_well_formed);
        level = attribute.value();
    }
    if (level && is_execution_level_element(*uri, local_name)) levels.add(std::move(*level));
    return {};
}

}  // namespace

Result<std::optional<std::string>> requested_execution_level(const Bytes& manifest)
{
    pugi::xml_document document;
    // The byte order mark, or the first bytes and the XML declaration, say
    // the encoding; pugixml gives the text as UTF-8.
    pugi::xml_parse_result parsed =
        document.load_buffer(manifest.data(), manifest.size(),
                             pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (parsed.status != pugi::status_ok) return failure(Code::manifest_not_well_formed);

    // The tree in the document's order, without recursion, which a deep
    // tree would run out of stack for.
    Namespaces namespaces;
    ExecutionLevels levels;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_doctype) return failure(Code::manifest_has_doctype);
        if (node.type() == pugi::node_element) {
            namespaces.enter(node);
            if (Status taken = take_element(node, namespaces, levels); !taken) return taken.error();
            if (pugi::xml_node child = node.first_child()) {
                node = child;
                continue;
            }
            namespaces.leave();
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == document) return levels.level();
            namespaces.leave();
        }
        node = node.next_sibling();
    }
    return levels.level();
}
