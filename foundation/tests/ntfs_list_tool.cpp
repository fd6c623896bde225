// Lists an NTFS image through the volume parser, one line per item, for the tests that hold it
// against an independent reader:
//   ntfs_list IMAGE [--deleted]                  path TAB record TAB D|- TAB size TAB created
//                                                TAB written TAB accessed TAB streams
//   ntfs_list IMAGE --read RECORD [STREAM] OUT   the stream's clusters, cut to its size
// Times are FILETIME values; streams are "name=size" joined by "|". Names are written as UTF-8,
// units that are not valid text as \uXXXX.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/escaped_utf8.h"

#include "foundation/ntfs_parse.h"

using namespace pv::ntfs;

namespace {

std::string Utf8(const std::u16string& s) { return pvtest::EscapedUtf8(s.data(), s.size()); }

void Walk(const Volume& v, uint64_t folder, const std::string& path, int depth) {
    if (depth > 512) return;
    for (const TreeItem& item : v.Items(folder)) {
        if (item.skip) continue;
        const Record* r = v.Find(item.record);
        if (!r) continue;
        std::string p = path + "/" + Utf8(*item.name);
        uint64_t size = 0;
        std::string streams;
        for (const auto& s : r->streams) {
            if (s.name.empty()) size = s.size;
            else streams += (streams.empty() ? "" : "|") + Utf8(s.name) + "=" + std::to_string(s.size);
        }
        if (r->directory) size = 0;
        std::printf("%s\t%llu\t%s\t%llu\t%llu\t%llu\t%llu\t%s\n", p.c_str(), (unsigned long long)r->number,
                    r->inUse ? "-" : "D", (unsigned long long)size, (unsigned long long)r->creationTime,
                    (unsigned long long)r->lastWriteTime, (unsigned long long)r->lastAccessTime, streams.c_str());
        if (r->directory && r->inUse) Walk(v, item.record, p, depth + 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 2;
    ReadFunction read = [f](uint64_t offset, uint8_t* out, size_t size) {
        return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(out, 1, size, f) == size;
    };
    Volume v;
    std::u16string error;
    bool deleted = argc > 2 && (std::strcmp(argv[2], "--deleted") == 0 || std::strcmp(argv[2], "--read") == 0);
    if (!v.Open(read, error) || !v.Load(deleted, nullptr, error)) {
        std::fprintf(stderr, "%s\n", Utf8(error).c_str());
        return 1;
    }
    if (argc >= 5 && std::strcmp(argv[2], "--read") == 0) {
        const Record* r = v.Find(std::strtoull(argv[3], nullptr, 10));
        std::u16string want;
        if (argc >= 6) for (const char* c = argv[4]; *c; ++c) want.push_back(static_cast<char16_t>(*c));
        const char* outPath = argv[argc - 1];
        if (!r) return 3;
        for (const auto& s : r->streams) {
            if (s.name != want) continue;
            uint32_t cs = v.Boot().clusterSize;
            uint64_t clusters = (s.size + cs - 1) / cs;
            std::vector<uint8_t> buf(cs * 16);
            FILE* o = std::fopen(outPath, "wb");
            if (!o) return 2;
            for (uint64_t c = 0; c < clusters; c += 16) {
                uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(16, clusters - c));
                if (!v.ReadStream(s, c, n, buf.data())) return 4;
                uint64_t bytes = std::min<uint64_t>(uint64_t(n) * cs, s.size - c * cs);
                std::fwrite(buf.data(), 1, bytes, o);
            }
            std::fclose(o);
            return 0;
        }
        return 3;
    }
    Walk(v, kRootRecord, "", 0);
    return 0;
}
