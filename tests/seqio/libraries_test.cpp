#include "seqio/Libraries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zufall::seqio;
using testing::HasSubstr;
using testing::StartsWith;

// A library that is not installed is named with the loader's reason and
// the package that brings it; a library without a function is refused
// the same way, not called through a null pointer.
TEST(Libraries, MissingOnesAreNamedWithThePackage)
{
    try {
        LoadLibrary("libzufall-absent.so.7", "zufall-absent7");
        ADD_FAILURE() << "loaded a library that does not exist";
    } catch (const MissingLibrary& e) {
        EXPECT_EQ(std::string(e.what()), "libzufall-absent.so.7 cannot be loaded (libzufall-absent.so.7: cannot open "
                                         "shared object file: No such file or directory); it comes with the package "
                                         "zufall-absent7");
    }
    void* hts = LoadLibrary("libhts.so.3", "libhts3");
    try {
        LibrarySymbol(hts, "libhts.so.3", "bgzf_no_such_function", "libhts3");
        ADD_FAILURE() << "found a function that does not exist";
    } catch (const MissingLibrary& e) {
        EXPECT_THAT(e.what(), StartsWith("libhts.so.3 cannot be loaded ("));
        EXPECT_THAT(e.what(), HasSubstr("bgzf_no_such_function"));
    }
    EXPECT_NE(Hts().bgzf_write, nullptr);
}
