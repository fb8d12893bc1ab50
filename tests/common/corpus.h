// Reading the fuzz targets' seed corpora and other sample files in tests
// that compare a decoder with a reference over real inputs. FUZZ_CORPUS_DIR
// is the test's compile definition for fuzz/corpus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <utility>
#include <vector>

namespace testfiles {

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8_t> readFile(const std::string &path)
{
    std::vector<uint8_t> b;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            b.insert(b.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return b;
}

#ifdef FUZZ_CORPUS_DIR
// Every file of one target's corpus, named "target/file".
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> corpus(const char *target)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    const std::string dir = std::string(FUZZ_CORPUS_DIR) + "/" + target;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                files.emplace_back(std::string(target) + "/" + e->d_name, readFile(dir + "/" + e->d_name));
        closedir(d);
    }
    return files;
}
#endif

}  // namespace testfiles
