// Build tool: compresses every file of the built user interface and of the
// icon folder with Brotli into a generated C++ source that defines
// embedded_ui_assets() and embedded_icons() (shell/embedded_assets.h).
//
//   embed_assets OUT.cpp UI_DIST_DIR ICONS_DIR
//
// A missing UI folder, or one without index.html, gets a one-page stand-in
// that says the user interface was not built, so the program still starts.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string key;
    std::string mime;
    std::string bytes;
};

std::string mime_for(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> table[] = {
        {".html", "text/html"},        {".htm", "text/html"},          {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},           {".json", "application/json"},
        {".map", "application/json"},  {".svg", "image/svg+xml"},      {".png", "image/png"},
        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},        {".gif", "image/gif"},
        {".webp", "image/webp"},       {".ico", "image/x-icon"},       {".woff", "font/woff"},
        {".woff2", "font/woff2"},      {".ttf", "font/ttf"},           {".otf", "font/otf"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},         {".webmanifest", "application/manifest+json"},
    };
    for (auto [e, m] : table) {
        if (ext == e) return m;
    }
    return "application/octet-stream";
}

std::vector<File> read_folder(const fs::path& dir) {
    std::vector<File> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        fs::path rel = fs::relative(it->path(), dir);
        bool hidden = false;
        for (const auto& part : rel) hidden = hidden || part.string().rfind('.', 0) == 0;
        if (hidden) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        files.push_back({"/" + rel.generic_string(), mime_for(it->path()), data.str()});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    return files;
}

std::string compress(const std::string& raw) {
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void write_table(std::ostream& out, const std::string& name, const std::vector<File>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string data = compress(files[i].bytes);
        out << "const unsigned char " << name << "Data" << i << "[] = {";
        for (std::size_t j = 0; j < data.size(); ++j) {
            if (j % 24 == 0) out << "\n";
            out << static_cast<unsigned>(static_cast<unsigned char>(data[j])) << ",";
        }
        out << "};\n";
    }
    if (files.empty()) {
        out << "const EmbeddedAsset* const " << name << " = nullptr;\n";
        return;
    }
    out << "const EmbeddedAsset " << name << "[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {" << cpp_string(files[i].key) << ", " << cpp_string(files[i].mime) << ", " << name << "Data" << i
            << ", sizeof(" << name << "Data" << i << "), " << files[i].bytes.size() << "u},\n";
    }
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: embed_assets OUT.cpp UI_DIST_DIR ICONS_DIR\n";
        return 2;
    }
    try {
        std::vector<File> ui = read_folder(argv[2]);
        bool hasIndex = std::any_of(ui.begin(), ui.end(), [](const File& f) { return f.key == "/index.html"; });
        if (!hasIndex) {
            std::cerr << "embed_assets: no index.html in " << argv[2] << "; embedding a stand-in page\n";
            ui.push_back({"/index.html", "text/html",
                          "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tarvik</title></head>"
                          "<body><h1>Tarvik</h1><p>The user interface was not built.</p></body></html>\n"});
            std::sort(ui.begin(), ui.end(), [](const File& a, const File& b) { return a.key < b.key; });
        }
        std::vector<File> icons = read_folder(argv[3]);

        std::ostringstream out;
        out << "// Generated by desktop/tools/embed_assets.cpp. Do not edit.\n"
            << "#include \"shell/embedded_assets.h\"\n\nnamespace tarvik {\nnamespace {\n\n";
        write_table(out, "kUi", ui);
        write_table(out, "kIcons", icons);
        out << "\n}  // namespace\n\n"
            << "AssetTable embedded_ui_assets() { return {kUi, " << ui.size() << "u}; }\n"
            << "AssetTable embedded_icons() { return {kIcons, " << icons.size() << "u}; }\n\n"
            << "}  // namespace tarvik\n";
        // Written beside the target and renamed, so a failed run leaves no
        // half-written source behind.
        fs::path target(argv[1]);
        fs::path tmp = target;
        tmp += ".tmp";
        {
            std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
            file << out.str();
            if (!file.flush()) throw std::runtime_error("cannot write " + tmp.string());
        }
        fs::rename(tmp, target);
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
