/*
 * Builds the texts by which the engine names itself and describes its build. The compiler,
 * platform and feature helpers are settled by the preprocessor, so they tell how the program was
 * compiled, not what the machine running it can do. compiler_info joins their results, and the
 * long form of engine_info puts that block and the build date below the name and author. show_logo
 * stands apart and only prints.
 */
#include "uci/misc.h"

#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "util/sync_out.h"

namespace Halvane {

namespace {

const char* const Product = "Orvek AI 2.00 ";
const char* const VersionSuffix = "";
const char* const Author = "the Orvek developers";

// Two steps are needed: the outer macro expands its argument before the inner one quotes it. With
// # applied directly, the text would read "__GNUC__" instead of the number.
#define ORVEK_STRINGIFY2(x) #x
#define ORVEK_STRINGIFY(x) ORVEK_STRINGIFY2(x)

// __DATE__ is "Mmm dd yyyy" with the day padded by a blank; we print "yyyy-Mmm-dd".
std::string build_date() {
    const std::string date(__DATE__);
    // The day sits at offsets 4 and 5, so " 5" becomes "05" and the result has the same width for
    // every day.
    std::string day = date.substr(4, 2);
    if (day[0] == ' ') day[0] = '0';
    return date.substr(7, 4) + "-" + date.substr(0, 3) + "-" + day;
}

// Clang also defines __GNUC__, and so can the Intel compiler, so the GNUC test must come last or
// it would claim their builds.
std::string compiler_name() {
#if defined(__clang__)
    return "clang++ " ORVEK_STRINGIFY(__clang_major__) "." ORVEK_STRINGIFY(
        __clang_minor__) "." ORVEK_STRINGIFY(__clang_patchlevel__);
#elif defined(__INTEL_COMPILER)
    return "Intel compiler " ORVEK_STRINGIFY(__INTEL_COMPILER);
#elif defined(_MSC_VER)
    return "MSVC " ORVEK_STRINGIFY(_MSC_FULL_VER);
#elif defined(__GNUC__)
    return "g++ (GNUC) " ORVEK_STRINGIFY(__GNUC__) "." ORVEK_STRINGIFY(
        __GNUC_MINOR__) "." ORVEK_STRINGIFY(__GNUC_PATCHLEVEL__);
#else
    return "unknown compiler";
#endif
}

// The narrower macro is tested first: 64-bit Windows defines _WIN32 too, and Android defines
// __linux__ too.
std::string platform_name() {
#if defined(__APPLE__)
    return "Apple";
#elif defined(__CYGWIN__)
    return "Cygwin";
#elif defined(_WIN64)
    return "Microsoft Windows 64-bit";
#elif defined(_WIN32)
    return "Microsoft Windows 32-bit";
#elif defined(__ANDROID__)
    return "Android";
#elif defined(__linux__)
    return "Linux";
#elif defined(__FreeBSD__)
    return "FreeBSD";
#else
    return "unknown system";
#endif
}

// One token per feature the compiler was really allowed to use in this build.
std::string build_features() {
    std::string s;
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_WIN64) ||           \
    defined(__LP64__)
    s += " 64bit";
#endif
#if defined(__AVX512F__) && defined(__AVX512BW__)
    s += " AVX512";
#endif
#if defined(__BMI2__)
    s += " BMI2";
#endif
#if defined(__AVX2__)
    s += " AVX2";
#endif
#if defined(__SSE4_1__)
    s += " SSE4.1";
#endif
#if defined(__SSSE3__)
    s += " SSSE3";
#endif
#if defined(__POPCNT__)
    s += " POPCNT";
#endif
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    s += " NEON";
#endif
#if defined(ORVEK_PORTABLE)
    s += " portable";
#else
    s += " native";
#endif
#if !defined(NDEBUG)
    s += " DEBUG";
#endif
#if defined(__SANITIZE_ADDRESS__)
    s += " ASAN";
#endif
#if defined(__SANITIZE_THREAD__)
    s += " TSAN";
#endif
    return s;
}

} // namespace

// The program's "--version" prints this text up to the first newline, so name and author must stay
// together on the first line of the long form.
std::string engine_info(bool to_uci) {
    std::ostringstream ss;
    ss << Product << VersionSuffix;
    if (to_uci)
        ss << "\nid author " << Author;
    else
        ss << " by " << Author << "\n"
           << compiler_info() << "\nBuild date/time    : " << build_date() << " " << __TIME__
           << "\n";
    return ss.str();
}

std::string compiler_info() {
    std::string s = "\nCompiled by " + compiler_name() + " on " + platform_name();
    // The label ends in a blank and every feature token brings its own: "include:  64bit ...".
    s += "\nCompilation settings include: " + build_features();
#if defined(__VERSION__)
    // __VERSION__ is itself a string literal here and is joined to the label by adjacency, without
    // a plus sign.
    s += "\n__VERSION__ macro expands to: " __VERSION__;
#else
    s += "\n__VERSION__ macro expands to: (undefined macro)";
#endif
    return s + "\n";
}

void show_logo() {
    sync_cout << "  ___  ______     _______ _  __\n"
                 " / _ \\|  _ \\ \\   / / ____| |/ /\n"
                 "| | | | |_) \\ \\ / /|  _| | ' / \n"
                 "| |_| |  _ < \\ V / | |___| . \\ \n"
                 " \\___/|_| \\_\\ \\_/  |_____|_|\\_\\   A I\n"
              << sync_endl;
}

} // namespace Halvane
