// Station lists and patterns as they come from the command line, the
// settings file or a server's inventory: the list parser, the checks before
// a command is built, and the pattern matcher.
#include "seedlink/seedlink.h"

#include <cstdlib>
#include <string>

static void quiet(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool init = [] {
        sl_loginit(0, quiet, nullptr, quiet, nullptr);
        return true;
    }();
    (void)init;
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);

    slcd_s *slcd = sl_newslcd();
    sl_parse_streamlist(slcd, text.c_str(), "BHZ");
    sl_checkslcd(slcd);
    sl_freeslcd(slcd);

    // Text before the first newline is matched against the pattern after it.
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) {
        const std::string string = text.substr(0, nl);
        const std::string pattern = text.substr(nl + 1);
        sl_globmatch(string.c_str(), pattern.c_str());
    }
    return 0;
}
