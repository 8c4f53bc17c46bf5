#include <windows.h>
#include <xmllite.h>

#include <memory>
#include <utility>

#include "platform/manifest_xml.h"
#include "platform/windows_text.h"

namespace {

// The manifest's bytes as a stream for XmlLite. It lives on the caller's
// stack, and the reader, which holds it, is released before it.
class ByteStream final : public ISequentialStream {
public:
    ByteStream(const unsigned char* bytes, size_t size) : at(bytes), left(size) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        if (id == __uuidof(IUnknown) || id == __uuidof(ISequentialStream)) {
            *object = static_cast<ISequentialStream*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG wanted, ULONG* got) override
    {
        ULONG count = left < wanted ? ULONG(left) : wanted;
        CopyMemory(into, at, count);
        at += count;
        left -= count;
        if (got) *got = count;
        return count < wanted ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override
    {
        return STG_E_ACCESSDENIED;
    }

private:
    const unsigned char* at;
    size_t left;
};

struct Releaser {
    void operator()(IUnknown* object) const { object->Release(); }
};

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// XmlLite's CreateXmlReader, from the system's own xmllite.dll (XP SP3 and
// later), loaded only when a manifest is read, so that launcher-stamp.exe
// starts without it.
Result<CreateReader> xml_reader_factory()
{
    static HMODULE library = load_system_library(L"xmllite.dll");
    if (!library)
        return failure(Code::manifest_reader_unavailable,
                       {.system = system_error("cannot load xmllite.dll")});
    auto create = library_function<CreateReader>(library, "CreateXmlReader");
    if (!create)
        return failure(Code::manifest_reader_unavailable,
                       {.system = system_error("xmllite.dll has no CreateXmlReader")});
    return create;
}

std::string utf8_of(const wchar_t* text, UINT length)
{
    return wide_to_utf8(std::wstring_view(text, length)).value_or("\xef\xbf\xbd");
}

// An element or attribute where the reader is: its namespace's URI, its
// local name and, for an element, its level attribute. (XmlLite refuses a
// prefix that nothing declares; as Wine has it, it takes the default
// namespace for it.)
struct Node {
    std::string uri, name;
    std::optional<std::string> level;
};

Result<Node> current_node(IXmlReader& reader)
{
    const wchar_t *name = nullptr, *uri = nullptr;
    UINT name_length = 0, uri_length = 0;
    if (FAILED(reader.GetLocalName(&name, &name_length)) ||
        FAILED(reader.GetNamespaceUri(&uri, &uri_length)))
        return failure(Code::manifest_not_well_formed);
    return Node{utf8_of(uri, uri_length), utf8_of(name, name_length), std::nullopt};
}

}  // namespace

Result<std::optional<std::string>> requested_execution_level(const Bytes& manifest)
{
    Result<CreateReader> create = xml_reader_factory();
    if (!create) return create.error();

    // XmlLite as Wine has it reads no big-endian UTF-16: the same text in
    // little-endian order, byte order mark and all, is what it does read.
    Bytes swapped;
    const Bytes* bytes = &manifest;
    if (manifest.size() >= 2 && manifest[0] == 0xfe && manifest[1] == 0xff) {
        swapped = manifest;
        for (size_t at = 0; at + 1 < swapped.size(); at += 2)
            std::swap(swapped[at], swapped[at + 1]);
        bytes = &swapped;
    }

    ByteStream stream(bytes->data(), bytes->size());
    IXmlReader* made = nullptr;
    if (FAILED((*create)(__uuidof(IXmlReader), reinterpret_cast<void**>(&made), nullptr)))
        return failure(Code::manifest_reader_unavailable,
                       {.system = system_error("cannot make an XML reader")});
    std::unique_ptr<IXmlReader, Releaser> reader(made);
    // A document type's entities could change what the manifest says; it
    // is refused, as XmlLite does by default, and said so.
    if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(&stream)))
        return failure(Code::manifest_not_well_formed);

    ExecutionLevels levels;
    XmlNodeType type;
    HRESULT read;
    bool any_element = false;
    while ((read = reader->Read(&type)) == S_OK) {
        if (type != XmlNodeType_Element) continue;
        any_element = true;
        Result<Node> element = current_node(*reader);
        if (!element) return element.error();
        for (HRESULT moved = reader->MoveToFirstAttribute(); moved == S_OK;
             moved = reader->MoveToNextAttribute()) {
            Result<Node> attribute = current_node(*reader);
            if (!attribute) return attribute.error();
            if (!attribute->uri.empty() || attribute->name != "level") continue;
            // Given twice, which XML forbids and XmlLite as Wine has it
            // lets by.
            if (element->level) return failure(Code::manifest_not_well_formed);
            const wchar_t* value = nullptr;
            UINT value_length = 0;
            if (FAILED(reader->GetValue(&value, &value_length)))
                return failure(Code::manifest_not_well_formed);
            element->level = utf8_of(value, value_length);
        }
        reader->MoveToElement();
        if (element->level && is_execution_level_element(element->uri, element->name))
            levels.add(std::move(*element->level));
    }
    if (read == HRESULT(WC_E_DTDPROHIBITED)) return failure(Code::manifest_has_doctype);
    // A document is one element at least, which XmlLite as Wine has it
    // does not check.
    if (FAILED(read) || !any_element) return failure(Code::manifest_not_well_formed);
    return levels.level();
}
