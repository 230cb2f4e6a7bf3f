// Start-up pieces that can be checked inside one process: the command line,
// the single-instance block and its receiver, the title rule.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "app/WindowSizing.h"
#include "image/core/ImageTypes.h"

using namespace lumora;

TEST(CommandLine, QuotesAreDroppedOnlyWhenThere) {
    struct {
        const char* line;
        const char* path;
    } cases[] = {
        {"\"C:\\pics\\a.png\"", "C:\\pics\\a.png"},     // the file association's form
        {"C:\\pics\\a.png", "C:\\pics\\a.png"},         // unquoted: nothing lost
        {"C:\\a b\\c.png", "C:\\a b\\c.png"},           // unquoted with a blank inside
        {"  \"C:\\pics\\a.png\" ", "C:\\pics\\a.png"},  // blanks around the quotes
        {"\"C:\\pics\\a.png", "C:\\pics\\a.png"},       // opening quote only
        {"/home/user/a.png", "/home/user/a.png"},
        {"\"\"", ""},
        {"\"", ""},
        {"   ", ""},
        {"", ""},
        {"ab", "ab"},
        {"\"\"\"", "\""},
    };
    for (const auto& c : cases) {
        char path[260];
        std::memset(path, 'q', sizeof path);
        CommandLinePath(c.line, path);
        EXPECT_STREQ(path, c.path) << c.line;
    }
    char path[260];
    CommandLinePath(nullptr, path);
    EXPECT_STREQ(path, "");
}

TEST(CommandLine, OverlongPathGivesNoPath) {
    char path[260 + 16];
    std::memset(path, 'q', sizeof path);
    char(&buffer)[260] = *reinterpret_cast<char(*)[260]>(path);
    // Quoted lines: the path is the line less its two quotes.
    for (size_t length : {259u, 261u, 262u, 300u, 5000u}) {
        std::string line = "\"C:\\" + std::string(length - 7, 'x') + ".b\"";
        ASSERT_EQ(line.size(), length);
        CommandLinePath(line.c_str(), buffer);
        if (length - 2 < 260) EXPECT_EQ(std::strlen(buffer), length - 2);
        else EXPECT_STREQ(buffer, "") << length;
        // Nothing written past the 260-character buffer.
        for (size_t i = 260; i < sizeof path; ++i) ASSERT_EQ(path[i], 'q');
    }
    // Unquoted: 259 characters fit, 260 do not.
    CommandLinePath(std::string(259, 'u').c_str(), buffer);
    EXPECT_EQ(std::strlen(buffer), 259u);
    CommandLinePath(std::string(260, 'u').c_str(), buffer);
    EXPECT_STREQ(buffer, "");
    for (size_t i = 260; i < sizeof path; ++i) ASSERT_EQ(path[i], 'q');
}

TEST(HandOver, BlockLayout) {
    BYTE block[kHandOverBlockSize];
    std::memset(block, 0xAA, sizeof block);
    BuildHandOverBlock("a.png", "C:\\pics\\a.png", block);
    EXPECT_STREQ(reinterpret_cast<char*>(block), "a.png");
    EXPECT_STREQ(reinterpret_cast<char*>(block + 260), "C:\\pics\\a.png");
    for (int i = 5; i < 260; ++i) ASSERT_EQ(block[i], 0) << i;
    for (int i = 260 + 13; i < 520; ++i) ASSERT_EQ(block[i], 0) << i;
}

TEST(HandOver, ReceiverTakesNameAndPath) {
    AppState& app = App();
    SetDocument(app, "C:\\old\\old.bmp");
    app.startupPictureShown = true;

    BYTE block[kHandOverBlockSize];
    BuildHandOverBlock("new.png", "C:\\new\\new.png", block);
    COPYDATASTRUCT data = {0, sizeof block, block};
    OnCopyData(nullptr, &data);
    EXPECT_STREQ(app.documentTitle, "new.png");
    EXPECT_STREQ(app.documentPath, "C:\\new\\new.png");
    EXPECT_FALSE(app.startupPictureShown);

    // Texts that fill their 260 bytes without a terminator are cut, not overrun.
    std::memset(block, 'n', sizeof block);
    OnCopyData(nullptr, &data);
    EXPECT_EQ(std::strlen(app.documentTitle), 259u);
    EXPECT_EQ(std::strlen(app.documentPath), 259u);

    // A short block is not read.
    SetDocument(app, "C:\\kept\\kept.bmp");
    COPYDATASTRUCT shortData = {0, 100, block};
    OnCopyData(nullptr, &shortData);
    EXPECT_STREQ(app.documentPath, "C:\\kept\\kept.bmp");
    ClearDocument(app);
}

TEST(Title, StartupPictureOrDocumentForm) {
    AppState& app = App();
    app.startupPictureShown = true;
    BuildWindowTitle(app);
    EXPECT_STREQ(app.windowTitle, "Lumora");

    app.startupPictureShown = false;
    SetDocument(app, "C:\\pics\\sunset.png");
    app.currentImage.Create(640, 480, 24, 4);
    BuildWindowTitle(app);
    EXPECT_STREQ(app.windowTitle, "sunset.png (640 x 480 - 24 Bpp) - Lumora");

    // A file name as long as the path buffer still leaves a terminated title.
    SetDocument(app, (std::string(300, 'z') + ".png").c_str());
    BuildWindowTitle(app);
    EXPECT_EQ(std::strlen(app.windowTitle), size_t(kTitleChars - 1));
    app.currentImage.Destroy();
    ClearDocument(app);
}

TEST(Document, TitleIsThePartAfterTheLastBackslash) {
    AppState& app = App();
    SetDocument(app, "C:\\a\\b\\c.gif");
    EXPECT_STREQ(app.documentTitle, "c.gif");
    SetDocument(app, "plain.gif");
    EXPECT_STREQ(app.documentTitle, "plain.gif");
    SetDocument(app, "C:\\folder\\");
    EXPECT_STREQ(app.documentTitle, "");
    ClearDocument(app);
}

// The folder walk and the slide show list exactly the names the picture
// loader opens.
TEST(Extensions, AreTheNamesTheLoaderOpens) {
    const auto ext = SupportedExtensions();
    for (const char* name :
         {"bmp", "dib",  "rle", "jpg", "jpeg", "jpe", "jfif", "gif", "png", "tif", "tiff", "tga", "ico",
          "pcx", "wbmp", "wbm", "wmf", "emf",  "pgx", "jp2",  "j2k", "pnm", "pgm", "ppm",  "ras", "webp"})
        EXPECT_NE(std::find(ext.begin(), ext.end(), name), ext.end()) << name;
    for (const std::string& e : ext) {
        EXPECT_NE(ImageTypeFromPath(("a." + e).c_str()), 0u) << e;
        EXPECT_EQ(std::count(ext.begin(), ext.end(), e), 1) << e;
    }
    EXPECT_EQ(std::find(ext.begin(), ext.end(), "txt"), ext.end());
}
