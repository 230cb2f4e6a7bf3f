// The settings store against Wine's real registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "settings/Registry.h"
#include "settings/Settings.h"

using namespace lumora;

namespace {

// The subkey, under HKEY_LOCAL_MACHINE, that every helper here reads and writes; the tests also
// hand it to RegistryRoot, so both sides address the same key.
const char kKey[] = "SOFTWARE\\Corvanta\\Lumora\\";

// Removes the whole tree. A missing key is not an error because the result is ignored, so it can
// run before the first test and after each one.
void DeleteSettingsKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvanta\\Lumora"); }

// Succeeds only for a REG_DWORD. RRF_RT_ANY lets the call accept any type, so the type check here
// decides. A text value longer than four bytes does not fit the buffer, so the call fails and this
// also answers false.
bool ReadNumber(const char* name, DWORD* value) {
    DWORD size = sizeof(DWORD), type = 0;
    return RegGetValueA(HKEY_LOCAL_MACHINE, kKey, name, RRF_RT_ANY, &type, value, &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

// Answers "<absent>" both for a missing value and for any type but REG_SZ. A DWORD stored under a
// text name therefore reads as absent, which the wrong-type test relies on.
std::string ReadText(const char* name) {
    char buf[1024] = {};
    DWORD size = sizeof buf, type = 0;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kKey, name, RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS || type != REG_SZ)
        return "<absent>";
    return buf;
}

void WriteNumber(const char* name, DWORD value) {
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, kKey, name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
}

// The size counts the terminator: "abc" is written as 4 bytes, as RegistryValue stores it.
void WriteText(const char* name, const char* text) {
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, kKey, name, REG_SZ, text, DWORD(std::strlen(text) + 1)),
              ERROR_SUCCESS);
}

// Answers 0 when the key does not exist. A missing key and an empty key count the same, so a zero
// result shows that nothing created the key either.
DWORD CountValues() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD count = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return count;
}

// The Windows folder with a trailing backslash, the form the load's default paths are compared
// against.
std::string WindowsFolder() {
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, MAX_PATH);
    return std::string(dir) + "\\";
}

// Fills the two paths before LoadSettings runs. The screen-shot path default is taken from
// programFolder, as the first-load test checks.
Settings FreshSettings() {
    Settings s;
    std::strcpy(s.programPath, "C:\\Programs\\Lumora\\Lumora.exe");
    std::strcpy(s.programFolder, "C:\\Programs\\Lumora\\");
    return s;
}

class SettingsStore : public ::testing::Test {
protected:
    // Deleting in both SetUp and TearDown means values left by an earlier run, or by a failed
    // test, never reach the next test.
    void SetUp() override { DeleteSettingsKey(); }
    void TearDown() override { DeleteSettingsKey(); }
};

}  // namespace

TEST(RegistryValue, TypesDecideWhatReadsSucceed) {
    RegistryValue v;
    DWORD n = 0;
    v.SetNumber(42);
    EXPECT_EQ(v.Type(), DWORD(REG_DWORD));
    EXPECT_EQ(v.Size(), 4u);
    ASSERT_TRUE(v.GetNumber(&n));
    EXPECT_EQ(n, 42u);
    EXPECT_EQ(v.GetText(), nullptr);

    v.SetText("abc");
    EXPECT_EQ(v.Type(), DWORD(REG_SZ));
    EXPECT_EQ(v.Size(), 4u);  // the terminator is stored
    EXPECT_STREQ(v.GetText(), "abc");
    EXPECT_FALSE(v.GetNumber(&n));

    v.SetText("%WINDIR%", true);
    EXPECT_EQ(v.Type(), DWORD(REG_EXPAND_SZ));
    EXPECT_STREQ(v.GetText(), "%WINDIR%");

    // REG_LINK and REG_MULTI_SZ also read as text, not only REG_SZ and REG_EXPAND_SZ.
    for (DWORD type : {DWORD(REG_LINK), DWORD(REG_MULTI_SZ)}) {
        v.SetType(type);
        EXPECT_NE(v.GetText(), nullptr) << type;
    }
    // A big-endian DWORD with four bytes allocated counts as a number. REG_BINARY counts as
    // neither a number nor text.
    v.SetType(REG_DWORD_BIG_ENDIAN);
    v.Allocate(4);
    EXPECT_TRUE(v.GetNumber(&n));
    v.SetType(REG_BINARY);
    EXPECT_FALSE(v.GetNumber(&n));
    EXPECT_EQ(v.GetText(), nullptr);
}

TEST_F(SettingsStore, RootReadWriteAndDelete) {
    RegistryRoot reg(HKEY_CLASSES_ROOT);
    // SetRoot answers the root it replaces.
    EXPECT_EQ(reg.SetRoot(HKEY_LOCAL_MACHINE), HKEY_CLASSES_ROOT);
    RegistryValue v;
    EXPECT_FALSE(reg.ReadValue("Probe", kKey, v));  // no key yet
    v.SetNumber(7);
    ASSERT_TRUE(reg.WriteValue("Probe", kKey, v));
    RegistryValue back;
    ASSERT_TRUE(reg.ReadValue("Probe", kKey, back));
    DWORD n = 0;
    ASSERT_TRUE(back.GetNumber(&n));
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(reg.DeleteValue(kKey, "Probe"));
    EXPECT_FALSE(reg.ReadValue("Probe", kKey, back));
    // The value is already gone, so a second delete reports failure.
    EXPECT_FALSE(reg.DeleteValue(kKey, "Probe"));
}

TEST_F(SettingsStore, TextStoredWithoutTerminatorStillReadsAsText) {
    // Four bytes with no terminator, so the reader has to supply the end of the string.
    const char raw[4] = {'a', 'b', 'c', 'd'};
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    RegistryRoot reg(HKEY_LOCAL_MACHINE);
    RegistryValue v;
    ASSERT_TRUE(reg.ReadValue("Raw", kKey, v));
    ASSERT_NE(v.GetText(), nullptr);
    EXPECT_EQ(std::string(v.GetText()).substr(0, 4), "abcd");
    // At most four characters: reading stops at the stored bytes instead of running into whatever
    // follows them.
    EXPECT_LE(std::strlen(v.GetText()), 4u);
}

TEST_F(SettingsStore, FirstLoadWritesEveryDefault) {
    Settings s = FreshSettings();
    LoadSettings(s);

    // 51 values on a first load. "Disable Windows Preview" is not among them until SaveSettings
    // writes it, which makes 52 below.
    EXPECT_EQ(CountValues(), 51u);
    struct {
        const char* name;
        DWORD stored;
        LONG field;
    } numbers[] = {
        {"On Top", 0, s.onTop},
        {"Caption", 1, s.caption},
        {"Auto Center", 0, s.autoCenter},
        {"Maintain Aspect Ratio", 1, s.maintainAspectRatio},
        {"GIF Quantizer", 1, s.gifQuantizer},
        {"Auto Save Screen Shots", 0, s.autoSaveScreenShots},
        {"Single Instance", 0, s.singleInstance},
        {"Auto Resize", 0, s.autoResize},
        {"Confirm Delete", 1, s.confirmDelete},
        {"JPEG Save Quality", 90, s.jpegSaveQuality},
        {"Resize Percent", 60, s.resizePercent},
        {"Window Percent", 60, s.windowPercent},
        {"GIF Compressor", 0, s.gifCompressor},
        {"Auto Save Type", 0, s.autoSaveType},
        {"Use Default Load/Save Path", 0, s.useDefaultLoadSavePath},
        {"Associated With Bmp", 0, s.associatedWith[kAssocBmp]},
        {"Associated With JPEG 2k", 0, s.associatedWith[kAssocJpeg2k]},
        {"Random Load", 0, s.randomLoad},
        {"Recursive Search", 0, s.recursiveSearch},
        {"Repeat", 0, s.repeat},
        {"Display Method", 0, s.displayMethod},
        {"Interval", 2000, s.interval},
        // Window positions are written as 100 while the windows start at 0.
        {"HistogramX Pos", 100, s.histogramXPos},
        {"HistogramY Pos", 100, s.histogramYPos},
        {"ColorPickerX Pos", 100, s.colorPickerXPos},
        {"MagnifyY Pos", 100, s.magnifyYPos},
        {"BrowserX Pos", 100, s.browserXPos},
        {"EditY Pos", 100, s.editYPos},
        {"Color Picker", 0, s.colorPickerOpen},
        {"Histogram", 0, s.histogramOpen},
        {"Magnify", 0, s.magnifyOpen},
        {"Browser", 0, s.browserOpen},
        {"Edit", 0, s.editOpen},
    };
    for (const auto& n : numbers) {
        // A value a failed read could not leave behind, so a read that writes nothing shows up as
        // a mismatch.
        DWORD stored = 12345;
        EXPECT_TRUE(ReadNumber(n.name, &stored)) << n.name;
        EXPECT_EQ(stored, n.stored) << n.name;
        // Every number except the window positions lands in the field as stored. Interval, for
        // example, is stored as 2000 and the field holds 2000, while "HistogramX Pos" is stored as
        // 100 and the field holds 0.
        EXPECT_EQ(n.field, n.stored == 100 ? 0 : LONG(n.stored)) << n.name;
    }
    EXPECT_EQ(ReadText("Screen Shot Path"), "C:\\Programs\\Lumora\\");
    EXPECT_EQ(ReadText("Default Load/Save Path"), WindowsFolder());
    EXPECT_EQ(ReadText("Slide Show Path"), WindowsFolder());
    EXPECT_STREQ(s.slideShowPath, WindowsFolder().c_str());
    EXPECT_EQ(ReadText("Disable Windows Preview"), "<absent>");
    DWORD unused;
    EXPECT_FALSE(ReadNumber("Disable Windows Preview", &unused));

    SaveSettings(s);
    EXPECT_EQ(CountValues(), 52u);
    DWORD preview = 1;
    EXPECT_TRUE(ReadNumber("Disable Windows Preview", &preview));
    EXPECT_EQ(preview, 0u);
}

TEST_F(SettingsStore, StoredValuesAreUsedAsStored) {
    WriteNumber("JPEG Save Quality", 300);  // not clamped by the load
    // Stored as 4294967246, this must come back as the LONG -50, not as a large positive number.
    WriteNumber("ColorPickerX Pos", DWORD(-50));
    WriteNumber("Associated With Png", 1);
    WriteText("Slide Show Path", "D:\\Pictures\\");
    Settings s = FreshSettings();
    LoadSettings(s);
    EXPECT_EQ(s.jpegSaveQuality, 300);
    EXPECT_EQ(s.colorPickerXPos, -50);
    EXPECT_EQ(s.associatedWith[kAssocPng], 1);
    EXPECT_EQ(s.autoSaveType, 0);
    EXPECT_STREQ(s.slideShowPath, "D:\\Pictures\\");
}

TEST_F(SettingsStore, ValueOfWrongTypeCountsAsAbsent) {
    // Text under a number's name and a number under a text's name. Both are treated as missing, so
    // the defaults are used and written back over them.
    WriteText("Interval", "5000");
    WriteNumber("Screen Shot Path", 3);
    Settings s = FreshSettings();
    LoadSettings(s);
    EXPECT_EQ(s.interval, 2000);
    EXPECT_STREQ(s.screenShotPath, "C:\\Programs\\Lumora\\");
    DWORD interval = 0;
    EXPECT_TRUE(ReadNumber("Interval", &interval));  // the default replaced it
    EXPECT_EQ(interval, 2000u);
    EXPECT_EQ(ReadText("Screen Shot Path"), "C:\\Programs\\Lumora\\");
}

TEST_F(SettingsStore, OverlongTextIsCutToTheField) {
    // 404 characters in all, longer than the field. The load keeps kPathChars - 1 of them plus the
    // terminator.
    const std::string longPath = "C:\\" + std::string(400, 'x') + "\\";
    WriteText("Default Load/Save Path", longPath.c_str());
    Settings s = FreshSettings();
    LoadSettings(s);
    EXPECT_EQ(std::strlen(s.defaultLoadSavePath), size_t(kPathChars - 1));
    EXPECT_EQ(std::string(s.defaultLoadSavePath), longPath.substr(0, kPathChars - 1));
}

TEST_F(SettingsStore, SaveWritesFieldsBackAndRestoresDeletedValues) {
    Settings s = FreshSettings();
    LoadSettings(s);
    s.autoResize = 1;
    s.interval = 7000;
    s.editXPos = -50;
    s.associatedWith[kAssocJpeg2k] = 1;
    std::strcpy(s.screenShotPath, "E:\\Shots\\");
    // The value is deleted behind the program's back. The save must write every value, not only
    // the changed ones, for it to come back as 1.
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kKey, "Maintain Aspect Ratio");
    SaveSettings(s);

    DWORD v = 0;
    EXPECT_TRUE(ReadNumber("Maintain Aspect Ratio", &v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(ReadNumber("Auto Resize", &v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(ReadNumber("Interval", &v));
    EXPECT_EQ(v, 7000u);
    EXPECT_TRUE(ReadNumber("EditX Pos", &v));
    EXPECT_EQ(LONG(v), -50);
    EXPECT_TRUE(ReadNumber("Associated With JPEG 2k", &v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(ReadNumber("Auto Save Type", &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(ReadText("Screen Shot Path"), "E:\\Shots\\");

    // A fresh load reads the saved values back, so the round trip runs through the registry and
    // not through memory.
    Settings again = FreshSettings();
    LoadSettings(again);
    EXPECT_EQ(again.autoResize, 1);
    EXPECT_EQ(again.editXPos, -50);
    EXPECT_STREQ(again.screenShotPath, "E:\\Shots\\");
}

TEST_F(SettingsStore, SingleInstanceReadWritesNothing) {
    // With no key, the answer is 0 and CountValues stays 0, so this read creates neither the key
    // nor a value.
    EXPECT_EQ(ReadSingleInstance(), 0);
    EXPECT_EQ(CountValues(), 0u);
    // Text "1" is ignored; only the DWORD 1 turns single instance on.
    WriteText("Single Instance", "1");
    EXPECT_EQ(ReadSingleInstance(), 0);
    WriteNumber("Single Instance", 1);
    EXPECT_EQ(ReadSingleInstance(), 1);
}

TEST_F(SettingsStore, OnTopIsAppliedDuringTheLoad) {
    // A plain popup window, so that the load has a real window to change.
    HWND wnd = CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    WriteNumber("On Top", 1);
    Settings s = FreshSettings();
    s.mainWindow = wnd;
    LoadSettings(s);
    EXPECT_TRUE(GetWindowLongPtrA(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // Loading with "On Top" at 0 clears WS_EX_TOPMOST again, so the load sets the style in both
    // directions and does not only add it.
    WriteNumber("On Top", 0);
    LoadSettings(s);
    EXPECT_FALSE(GetWindowLongPtrA(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    DestroyWindow(wnd);
}
