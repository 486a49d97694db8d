/*
 * Checks that EnsurePtnExtension adds .ptn unless the name already ends in exactly that text, with
 * case and trailing blanks counting.
 */
#include "core/TargetName.h"

#include <gtest/gtest.h>

using zufall::EnsurePtnExtension;

TEST(EnsurePtnExtension, AppendsUnlessTheNameEndsInExactlyDotPtn)
{
    struct Case {
        const char* name;
        const char* result;
    };
    // The end of the whole name decides, so a folder called daten.ptn has no effect. An empty name
    // stays empty, which GenerateSequence answers with NoTarget.
    const Case cases[] = {
        {"/daten/kette", "/daten/kette.ptn"},
        {"/daten/kette.ptn", "/daten/kette.ptn"},
        {"/daten/kette.PTN", "/daten/kette.PTN.ptn"},
        {"/daten/kette.Ptn", "/daten/kette.Ptn.ptn"},
        {"/daten/kette.txt", "/daten/kette.txt.ptn"},
        {"/daten/kettenptn", "/daten/kettenptn.ptn"},
        {".ptn", ".ptn"},
        {"ptn", "ptn.ptn"},
        {"a", "a.ptn"},
        {"/a", "/a.ptn"},
        {"kette.ptn ", "kette.ptn .ptn"},
        {"/daten.ptn/kette", "/daten.ptn/kette.ptn"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnsurePtnExtension(c.name), c.result) << '"' << c.name << '"';
}
