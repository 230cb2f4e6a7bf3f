// Independent decoders and encoders for the codec tests: Pillow (python3
// with PIL), ImageMagick's convert and OpenJPEG's command-line tools, run
// through std::system in a temporary folder. They are Linux programs that
// scripts/test.sh installs for the native build, where a missing one fails
// the test that needs it; the Windows build does not compile those tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <stdlib.h>
#endif

namespace tptools {

using Bytes = std::vector<uint8_t>;

inline bool Run(const std::string& command) {
#ifdef _WIN32
    (void)command;
    return false;
#else
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The first of the candidates for which `probe` (appended) succeeds, or "".
inline std::string FindTool(const std::vector<std::string>& candidates, const std::string& probe) {
    for (const std::string& c : candidates)
        if (Run(c + " " + probe)) return c;
    return "";
}

// python3 with Pillow: the system interpreter first, which carries PIL on
// Debian even when another python3 comes first on the path.
inline const std::string& Python() {
    static const std::string tool = FindTool({"/usr/bin/python3", "python3"}, "-c 'import PIL'");
    return tool;
}

inline const std::string& Convert() {
    static const std::string tool = FindTool({"/usr/bin/convert", "convert"}, "-version");
    return tool;
}

// OpenJPEG's command-line encoder and decoder (both come in one package).
inline const std::string& OpjCompress() {
    static const std::string tool =
        Run("command -v opj_compress") && Run("command -v opj_decompress") ? "opj_compress" : "";
    return tool;
}

class TempDir {
public:
    TempDir() {
#ifndef _WIN32
        char pattern[] = "/tmp/lumora-test-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
#endif
    }
    ~TempDir() {
        if (!path_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool Ok() const { return !path_.empty(); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A decoded picture: rows top first, four bytes red, green, blue, alpha.
struct Rgba {
    bool ok = false;
    int width = 0;
    int height = 0;
    int frames = 0;
    Bytes pixels;
    const uint8_t* At(int x, int rowFromTop) const {
        return pixels.data() +
               (static_cast<size_t>(rowFromTop) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

// Pillow: decodes each (file, frame) pair; frame -1 is the last frame. A
// frame after the first comes as Pillow composes it on the logical screen.
inline std::vector<Rgba> PillowDecode(const TempDir& dir, const std::vector<std::pair<std::string, int>>& jobs) {
    std::vector<Rgba> result(jobs.size());
    if (Python().empty() || jobs.empty()) return result;
    const std::string script = dir.File("pil_decode.py");
    WriteText(script,
              "import sys\n"
              "from PIL import Image\n"
              "args = sys.argv[1:]\n"
              "for i in range(0, len(args), 3):\n"
              "    path, frame, out = args[i], int(args[i + 1]), args[i + 2]\n"
              "    try:\n"
              "        im = Image.open(path)\n"
              "        n = getattr(im, 'n_frames', 1)\n"
              "        im.seek(n - 1 if frame < 0 else frame)\n"
              "        rgba = im.convert('RGBA')\n"
              "        with open(out, 'wb') as f:\n"
              "            f.write(b'%d %d %d\\n' % (rgba.width, rgba.height, n))\n"
              "            f.write(rgba.tobytes())\n"
              "    except Exception as e:\n"
              "        sys.stderr.write('%s: %s\\n' % (path, e))\n");
    std::string cmd = Python() + " " + Quote(script);
    for (size_t i = 0; i < jobs.size(); ++i)
        cmd += " " + Quote(jobs[i].first) + " " + std::to_string(jobs[i].second) + " " +
               Quote(dir.File("pil_out_" + std::to_string(i)));
    Run(cmd);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Bytes raw = ReadFile(dir.File("pil_out_" + std::to_string(i)));
        size_t nl = 0;
        while (nl < raw.size() && raw[nl] != '\n') ++nl;
        if (nl >= raw.size()) continue;
        std::istringstream head(std::string(raw.begin(), raw.begin() + static_cast<long>(nl)));
        Rgba& r = result[i];
        head >> r.width >> r.height >> r.frames;
        r.pixels.assign(raw.begin() + static_cast<long>(nl) + 1, raw.end());
        r.ok = r.width > 0 && r.pixels.size() == static_cast<size_t>(r.width) * r.height * 4;
        std::remove(dir.File("pil_out_" + std::to_string(i)).c_str());
    }
    return result;
}

// Runs a Python program (with Pillow) given as text, with arguments.
inline bool PillowScript(const TempDir& dir, const std::string& program, const std::string& args) {
    if (Python().empty()) return false;
    const std::string script = dir.File("pil_script.py");
    WriteText(script, program);
    return Run(Python() + " " + Quote(script) + " " + args);
}

// ImageMagick: every frame coalesced onto the screen; frame -1 is the last.
inline Rgba MagickDecode(const TempDir& dir, const std::string& path, int frame, int width, int height) {
    Rgba r;
    if (Convert().empty()) return r;
    const std::string out = dir.File("im_out.rgba");
    if (!Run(Convert() + " " + Quote(path) + " -coalesce -depth 8 " + Quote("rgba:" + out))) return r;
    const Bytes raw = ReadFile(out);
    const size_t one = static_cast<size_t>(width) * height * 4;
    if (one == 0 || raw.size() % one != 0 || raw.empty()) return r;
    const size_t count = raw.size() / one;
    const size_t k = frame < 0 ? count - 1 : static_cast<size_t>(frame);
    if (k >= count) return r;
    r.width = width;
    r.height = height;
    r.frames = static_cast<int>(count);
    r.pixels.assign(raw.begin() + static_cast<long>(k * one), raw.begin() + static_cast<long>((k + 1) * one));
    r.ok = true;
    std::remove(out.c_str());
    return r;
}

}  // namespace tptools
