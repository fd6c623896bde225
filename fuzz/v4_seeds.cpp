// Writes the version-4 data files that the parser's tests build into a folder, as seeds for the
// fuzz target: v4_seeds FOLDER
#include <cstdio>
#include <string>

#include "monitoring/tests/v4_data_builder.h"

using namespace pvtest::v4data;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    struct Seed {
        const char* name;
        EclOptions options;
    };
    Seed seeds[] = {{"recorded", {}}, {"user", {}}, {"older_header", {}}, {"registry_offset", {}},
                    {"file_count", {}}, {"system_files", {}}};
    seeds[1].options.user = L"Bob";
    seeds[2].options.header = L"* THIS IS A TIDYSWEEP RESULT DATAFILE2 *";
    seeds[3].options.regOffsetShift = 100000;
    seeds[4].options.fileCountOverride = 0x7FFFFFFF;
    seeds[5].options.sysPart = [](EclWriter& w) { w.Int(5).Raw("\xFF"); };
    for (const Seed& s : seeds) {
        const std::string path = std::string(argv[1]) + "/" + s.name + ".ecl";
        const std::string bytes = BuildEcl(s.options).bytes;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) return 1;
    }
    return 0;
}
