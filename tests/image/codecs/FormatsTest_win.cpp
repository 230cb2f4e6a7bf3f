// Windows forms of loading and saving: wide-character paths, read-only
// targets, resources.
#include <iterator>
#include <string>

#include "support/FormatsTestSupport.h"
#include "image/core/Image.h"

namespace {

using namespace formats_test;

// Counts every entry in the temporary directory, so a test can tell whether a save left a second
// or temporary file beside its target.
size_t CountFiles(const TempDir& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST(FormatsWindows, WidePathsLoadAndSave) {
    TempDir dir;
    // The file name carries non-ASCII characters, so the wide-character overloads of Save and Load
    // are what get exercised.
    const std::wstring path = dir.path().wstring() + L"\\Bild-\u00e4\u4e2d.bmp";
    Image img = MakePicture(5, 3, 24);
    ASSERT_TRUE(img.Save(path.c_str(), 1));
    Image back;
    ASSERT_TRUE(back.Load(path.c_str(), 1)) << back.GetLastError();
    ExpectSameColors(img, back);

    // A failed save leaves the file and no temporary one.
    Image tooBig = MakePicture(300, 2, 8);
    // This save is expected to fail; the checks after it show that the file written above is still
    // the only entry and still decodes to the same colours.
    EXPECT_FALSE(tooBig.Save(path.c_str(), 5));
    EXPECT_EQ(CountFiles(dir), 1u);
    // Loading again with type 0 must still find the earlier picture intact.
    ASSERT_TRUE(back.Load(path.c_str(), 0));
    ExpectSameColors(img, back);
}

TEST(FormatsWindows, AReadOnlyFileIsNotReplaced) {
    TempDir dir;
    const std::string path = dir.File("locked.bmp");
    const Bytes old = {1, 2, 3};
    WriteFile(path, old);
    // With the read-only attribute set, the save below must fail without touching the three old
    // bytes or leaving a temporary file.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    Image img = MakePicture(4, 4, 8);
    EXPECT_FALSE(img.Save(path.c_str(), 1));
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(CountFiles(dir), 1u);
    // Clears the attribute again, so the file is no longer read-only when the test's temporary
    // directory goes away.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FormatsWindows, AResourceThatCannotBeLoaded) {
    Image img;
    // A null resource handle must fail with the fixed message below.
    EXPECT_FALSE(img.LoadResource(nullptr, 3));
    EXPECT_STREQ(img.GetLastError(), "Unable to load resource!");
}

TEST(FormatsWindows, AResourceDecodesLikeTheFileItWasMadeFrom) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(1), "PNG");
    ASSERT_NE(resource, nullptr);
    Image fromFile;
    ASSERT_TRUE(fromFile.Load((std::string(LUMORA_TEST_DATA) + "/pngsuite/basn2c08.png").c_str(), 4));
    // Both the named type 4 and type 0 must end with type 4 and the file's colours.
    for (DWORD type : {4u, 0u}) {
        Image fromResource;
        ASSERT_TRUE(fromResource.LoadResource(resource, type)) << fromResource.GetLastError();
        EXPECT_EQ(fromResource.GetType(), 4u);
        ExpectSameColors(fromFile, fromResource);
    }
}

}  // namespace
