// Every lookup in the program's resource table, in one place.
#include "framework/dialog/resources.h"

namespace {
// Holds the caller's table, not a copy; a second registration replaces it.
const ResourceTable* g_resources = nullptr;
// Empty spans and null pointers, so lookups before registration find nothing.
const ResourceTable kNoResources = {};
}  // namespace

void AfxRegisterResources(const ResourceTable& resources) { g_resources = &resources; }

const ResourceTable& AfxGetResources() { return g_resources ? *g_resources : kNoResources; }

const DlgTemplate* AfxFindDialog(UINT id)
{
    // Linear search; with duplicate ids the first entry wins.
    for (const DlgTemplate& tmpl : AfxGetResources().dialogs)
        if (tmpl.id == id) return &tmpl;
    return nullptr;
}

const VersionInfo& AfxGetVersionInfo()
{
    // Zero version numbers and empty strings.
    static const VersionInfo kNoVersion = {{}, {}, "", "", "", "", "", "", "", ""};
    const VersionInfo* version = AfxGetResources().version;
    return version ? *version : kNoVersion;
}

std::string AfxLoadString(UINT id)
{
    for (const StringResource& s : AfxGetResources().strings)
        if (s.id == id) return s.text;
    return {};
}

const char* AfxGetHelpText()
{
    const char* text = AfxGetResources().helpText;
    // An unset help text reads as an empty string.
    return text ? text : "";
}
