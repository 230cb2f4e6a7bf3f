// The file associations against Wine's real HKEY_CLASSES_ROOT. Every test
// leaves the extension keys as it found them and removes the file type, so
// that the next start of the program creates it afresh.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <map>
#include <string>
#include <vector>

#include "settings/FileAssociations.h"
#include "settings/Settings.h"

using namespace lumora;

namespace {

const char kAbsent[] = "<absent>";
const char kNoKey[] = "<no key>";

// A value as the test sees it: its text, kAbsent, or "#<number>" for a DWORD.
std::string ReadValue(const std::string& key, const char* name) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return kNoKey;
    char buf[1024] = {};
    DWORD size = sizeof buf - 1, type = 0;
    const LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return kAbsent;
    if (type == REG_DWORD) return "#" + std::to_string(*reinterpret_cast<DWORD*>(buf));
    return buf;
}

// Sets a value: a text, "#<number>" for a DWORD, kAbsent to delete it, kNoKey
// to delete the whole key.
void WriteValue(const std::string& key, const char* name, const std::string& value) {
    if (value == kNoKey) {
        RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
        return;
    }
    HKEY k;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    if (value == kAbsent) {
        RegDeleteValueA(k, name);
    } else if (value[0] == '#') {
        const DWORD n = DWORD(std::stoul(value.substr(1)));
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
    } else {
        RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    }
    RegCloseKey(k);
}

std::vector<std::string> AllExtensions() {
    std::vector<std::string> all;
    const AssociationGroupInfo* groups = AssociationGroupsInOrder();
    for (int g = 0; g < kAssociationGroups; ++g)
        for (int i = 0; i < groups[g].extensionCount; ++i) all.push_back(groups[g].extensions[i]);
    return all;
}

// An extension's handler and the one Lumora keeps for it.
struct ExtensionState {
    std::string handler, kept;
    bool operator==(const ExtensionState& o) const { return handler == o.handler && kept == o.kept; }
};

ExtensionState StateOf(const std::string& ext) { return {ReadValue(ext, ""), ReadValue(ext, kPreviousHandlerValue)}; }

void SetState(const std::string& ext, const ExtensionState& s) {
    if (s.handler == kNoKey) {
        WriteValue(ext, "", kNoKey);
        return;
    }
    WriteValue(ext, "", s.handler);
    WriteValue(ext, kPreviousHandlerValue, s.kept);
}

// While it lives, the extension key lets everyone read it and no one write
// to it (its owner may still give the rights back, which the destructor does).
class ReadOnlyKey {
public:
    explicit ReadOnlyKey(const std::string& key) {
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, READ_CONTROL | WRITE_DAC, &key_) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        DWORD size = 0;
        RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
        saved_.resize(size);
        if (RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data(), &size) != ERROR_SUCCESS) saved_.clear();
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = nullptr;
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
        EXPLICIT_ACCESSA read = {};
        read.grfAccessPermissions = KEY_READ;
        read.grfAccessMode = SET_ACCESS;
        read.grfInheritance = NO_INHERITANCE;
        read.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        read.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        read.Trustee.ptstrName = static_cast<LPSTR>(everyone);
        PACL acl = nullptr;
        SetEntriesInAclA(1, &read, nullptr, &acl);
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
        applied_ = RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, &sd) == ERROR_SUCCESS;
        LocalFree(acl);
        FreeSid(everyone);
    }
    ~ReadOnlyKey() {
        if (!key_) return;
        if (!saved_.empty()) RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, saved_.data());
        RegCloseKey(key_);
    }
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;
    bool Applied() const { return applied_ && !saved_.empty(); }

private:
    HKEY key_ = nullptr;
    std::vector<BYTE> saved_;
    bool applied_ = false;
};

// Whether the key can be opened for setting values (as Lumora opens it).
bool Writable(const std::string& key) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

class FileAssociations : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& ext : AllExtensions()) saved_[ext] = StateOf(ext);
        // Every extension starts without a handler; each test sets the ones
        // it needs.
        for (const std::string& ext : AllExtensions()) SetState(ext, {kNoKey, ""});
    }
    void TearDown() override {
        for (const auto& [ext, state] : saved_) SetState(ext, state);
        RegDeleteTreeA(HKEY_CLASSES_ROOT, kLumoraFileType);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, kLumoraFileType);
    }
    static Settings Flags(std::initializer_list<AssociationGroup> on) {
        Settings s;
        for (AssociationGroup g : on) s.associatedWith[g] = 1;
        return s;
    }
    std::map<std::string, ExtensionState> saved_;
};

TEST_F(FileAssociations, FileTypeIsCreatedOnceAndNeverOverwritten) {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kLumoraFileType);
    Settings s;
    strcpy(s.programPath, "C:\\Apps\\Lumora.exe");
    RegisterFileType(s);
    EXPECT_EQ(ReadValue("Lumora.Image", ""), "Lumora Image File");
    EXPECT_EQ(ReadValue("Lumora.Image\\DefaultIcon", ""), "C:\\Apps\\Lumora.exe,1");
    EXPECT_EQ(ReadValue("Lumora.Image\\shell\\open\\command", ""), "\"C:\\Apps\\Lumora.exe\" \"%1\"");

    // Edited by hand, then the program starts again from elsewhere.
    WriteValue("Lumora.Image", "", "My pictures");
    WriteValue("Lumora.Image\\shell\\open\\command", "", "edited %1");
    strcpy(s.programPath, "D:\\Other\\Lumora.exe");
    RegisterFileType(s);
    EXPECT_EQ(ReadValue("Lumora.Image", ""), "My pictures");
    EXPECT_EQ(ReadValue("Lumora.Image\\DefaultIcon", ""), "C:\\Apps\\Lumora.exe,1");
    EXPECT_EQ(ReadValue("Lumora.Image\\shell\\open\\command", ""), "edited %1");

    // A missing item alone is made again.
    WriteValue("Lumora.Image\\DefaultIcon", "", kAbsent);
    RegisterFileType(s);
    EXPECT_EQ(ReadValue("Lumora.Image\\DefaultIcon", ""), "D:\\Other\\Lumora.exe,1");
    EXPECT_EQ(ReadValue("Lumora.Image\\shell\\open\\command", ""), "edited %1");
}

TEST_F(FileAssociations, WithoutTheProgramPathNoCommandIsWritten) {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kLumoraFileType);
    RegisterFileType(Settings());
    EXPECT_EQ(ReadValue("Lumora.Image", ""), "Lumora Image File");
    EXPECT_EQ(ReadValue("Lumora.Image\\shell\\open\\command", ""), kNoKey);
}

TEST_F(FileAssociations, GroupIsTickedOnlyWhenEveryExtensionIsLumoras) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> handlers;
        AssociationGroup group;
        LONG expected;
    } cases[] = {
        {"all four",
         {{".jpg", "Lumora.Image"}, {".jpeg", "Lumora.Image"}, {".jpe", "Lumora.Image"}, {".jfif", "Lumora.Image"}},
         kAssocJpeg,
         1},
        {".jfif missing",
         {{".jpg", "Lumora.Image"}, {".jpeg", "Lumora.Image"}, {".jpe", "Lumora.Image"}},
         kAssocJpeg,
         0},
        {".jpe elsewhere",
         {{".jpg", "Lumora.Image"}, {".jpeg", "Lumora.Image"}, {".jpe", "jpegfile"}, {".jfif", "Lumora.Image"}},
         kAssocJpeg,
         0},
        {"a number", {{".png", "#1"}}, kAssocPng, 0},
        {"case differs", {{".gif", "lumora.image"}}, kAssocGif, 0},
        {"one-extension group", {{".ras", "Lumora.Image"}}, kAssocRas, 1},
        {"no key at all", {}, kAssocPcx, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& ext : AllExtensions()) SetState(ext, {kNoKey, ""});
        for (const auto& [ext, handler] : c.handlers) WriteValue(ext, "", handler);
        Settings s;
        for (LONG& f : s.associatedWith) f = 7;  // every flag is rewritten
        QueryAssociations(s);
        for (int g = 0; g < kAssociationGroups; ++g)
            EXPECT_EQ(s.associatedWith[g], g == c.group ? c.expected : 0) << "group " << g;
    }
}

TEST_F(FileAssociations, TakingPngLeavesOtherProgramsAloneAndGivesBackWhatWasLumoras) {
    WriteValue(".png", "", "pngfile");
    WriteValue(".gif", "", "Lumora.Image");
    WriteValue(".gif", kPreviousHandlerValue, "giffile");
    WriteValue(".ico", "", "Lumora.Image");  // Lumora took it when it had no handler
    WriteValue(".ico", "Content Type", "image/x-icon");
    WriteValue(".bmp", "", "Paint.Picture");
    WriteValue(".bmp", kPreviousHandlerValue, "stale");

    ApplyAssociations(Flags({kAssocPng}));

    EXPECT_EQ(StateOf(".png"), (ExtensionState{"Lumora.Image", "pngfile"}));
    EXPECT_EQ(StateOf(".gif"), (ExtensionState{"giffile", kAbsent}));
    EXPECT_EQ(StateOf(".ico"), (ExtensionState{kAbsent, kAbsent}));
    EXPECT_EQ(ReadValue(".ico", "Content Type"), "image/x-icon");  // the key and its other values stay
    EXPECT_EQ(StateOf(".bmp"), (ExtensionState{"Paint.Picture", "stale"}));
    EXPECT_EQ(StateOf(".tif"), (ExtensionState{kNoKey, kNoKey}));  // nothing made for a group not taken

    // Taking it again keeps the first handler, not Lumora's own name.
    ApplyAssociations(Flags({kAssocPng}));
    EXPECT_EQ(StateOf(".png"), (ExtensionState{"Lumora.Image", "pngfile"}));
}

TEST_F(FileAssociations, AllThenNoneGivesEveryExtensionBackItsHandler) {
    const std::vector<std::string> all = AllExtensions();
    std::map<std::string, ExtensionState> before;
    for (size_t i = 0; i < all.size(); ++i) {
        // A mix: handlers of other programs, empty keys and no keys.
        if (i % 3 == 0) WriteValue(all[i], "", "Other." + all[i].substr(1));
        else if (i % 3 == 1) WriteValue(all[i], "", kAbsent);
        before[all[i]] = StateOf(all[i]);
    }
    Settings s;
    for (LONG& f : s.associatedWith) f = 1;
    ApplyAssociations(s);
    Settings q;
    QueryAssociations(q);
    for (int g = 0; g < kAssociationGroups; ++g) EXPECT_EQ(q.associatedWith[g], 1) << "group " << g;

    ApplyAssociations(Settings());
    for (const std::string& ext : all) {
        const ExtensionState now = StateOf(ext);
        const ExtensionState& was = before[ext];
        EXPECT_EQ(now.kept, was.handler == kNoKey ? kAbsent : was.kept) << ext;
        // A key Lumora had to create stays, without a handler.
        EXPECT_EQ(now.handler, was.handler == kNoKey ? kAbsent : was.handler) << ext;
    }
}

TEST_F(FileAssociations, UntickingJpegKeepsTheExtensionThatPointsElsewhere) {
    WriteValue(".jpg", "", "Lumora.Image");
    WriteValue(".jpeg", "", "Lumora.Image");
    WriteValue(".jpe", "", "Viewer.Jpe");
    ApplyAssociations(Settings());
    EXPECT_EQ(ReadValue(".jpg", ""), kAbsent);
    EXPECT_EQ(ReadValue(".jpeg", ""), kAbsent);
    EXPECT_EQ(ReadValue(".jpe", ""), "Viewer.Jpe");
}

TEST_F(FileAssociations, OnlyTheExactFlagOneTakesAGroup) {
    WriteValue(".gif", "", "giffile");
    Settings s;
    s.associatedWith[kAssocGif] = 2;
    ApplyAssociations(s);
    EXPECT_EQ(ReadValue(".gif", ""), "giffile");
}

TEST_F(FileAssociations, KeysThatDenyWritesStayAsTheyAreAndTheOthersAreStillApplied) {
    WriteValue(".pcx", "", "Other.Pcx");
    WriteValue(".gif", "", "Lumora.Image");
    WriteValue(".gif", kPreviousHandlerValue, "giffile");
    WriteValue(".png", "", "pngfile");
    WriteValue(".tif", "", "Lumora.Image");
    {
        const ReadOnlyKey pcx(".pcx"), gif(".gif");
        ASSERT_TRUE(pcx.Applied());
        ASSERT_TRUE(gif.Applied());
        ASSERT_FALSE(Writable(".pcx"));  // the registry really refuses the writes
        ASSERT_FALSE(Writable(".gif"));

        // PCX cannot be taken, GIF cannot be given back; PNG is taken and
        // TIFF given back as if nothing had failed before them.
        ApplyAssociations(Flags({kAssocPcx, kAssocPng}));
        EXPECT_EQ(StateOf(".pcx"), (ExtensionState{"Other.Pcx", kAbsent}));
        EXPECT_EQ(StateOf(".gif"), (ExtensionState{"Lumora.Image", "giffile"}));
        EXPECT_EQ(StateOf(".png"), (ExtensionState{"Lumora.Image", "pngfile"}));
        EXPECT_EQ(StateOf(".tif"), (ExtensionState{kAbsent, kAbsent}));

        // The page, opened again, shows what the registry holds.
        Settings q;
        QueryAssociations(q);
        EXPECT_EQ(q.associatedWith[kAssocPcx], 0);
        EXPECT_EQ(q.associatedWith[kAssocGif], 1);
        EXPECT_EQ(q.associatedWith[kAssocPng], 1);
    }
    EXPECT_TRUE(Writable(".pcx"));
    EXPECT_TRUE(Writable(".gif"));
}

}  // namespace
