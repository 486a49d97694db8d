// Proteins that digests and decoys are tested on: a hand-cut table of
// cases, and proteins of every length over residues that make and block
// the cuts of every enzyme. A peptide's decoy keeps its last residue in
// place (its first for asp-n), also at the protein's end.
#pragma once

#include "models/RandomStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zufall::proteomics::test {

// "MAKPLRGSKDE": K before P, R, K, D and E are sites of one enzyme or
// another; each row's peptides and decoys were cut and reversed by hand.
struct DigestCase {
    const char* enzyme;
    const char* protein;
    std::vector<std::uint32_t> ends;
    const char* pseudoReverse;
};

inline const DigestCase DigestCases[] = {
    {"trypsin", "MAKPLRGSKDE", {6, 9, 11}, "LPKAMRSGKDE"},       // MAKPLR GSK DE: no cut in KP; the last E kept
    {"trypsin/p", "MAKPLRGSKDE", {3, 6, 9, 11}, "AMKLPRSGKDE"},  // MAK PLR GSK DE
    {"lys-c", "MAKPLRGSKDE", {9, 11}, "SGRLPKAMKDE"},            // MAKPLRGSK DE
    {"arg-c", "MAKPLRGSKDE", {6, 11}, "LPKAMRDKSGE"},            // MAKPLR GSKDE
    {"glu-c", "MAKPLRGSKDE", {11}, "DKSGRLPKAME"},               // one peptide, ending in its site E
    {"asp-n", "MAKPLRGSKDE", {9, 11}, "MKSGRLPKADE"},            // MAKPLRGSK DE: D stays first, as M does
    {"chymotrypsin", "MAKPLRGSKDE", {5, 11}, "PKAMLDKSGRE"},     // MAKPL RGSKDE
    {"none", "MAKPLRGSKDE", {11}, "DKSGRLPKAME"},                // the whole protein reversed but its last residue
    {"trypsin", "AGkRPDk", {3, 7}, "GAkDPRk"},                   // lower case; the last k kept too
    {"asp-n", "DAKDDC", {3, 4, 6}, "DKADDC"},                    // DAK D DC: a D at the start stays
    {"chymotrypsin", "FPWAYL", {3, 5, 6}, "PFWAYL"},             // FPW AY L: no cut in FP
    {"trypsin", "K", {1}, "K"},
    {"trypsin", "", {}, ""},
};

// Proteins of every length up to 100 and a few long ones, from a fixed
// stream, over residues that make and block cuts of every enzyme in both
// cases, and bytes that are none.
inline std::vector<std::string> MixedProteins(const char* residues)
{
    const auto count = static_cast<std::uint32_t>(std::string_view(residues).size());
    std::vector<std::string> proteins;
    models::RandomStream draw({17, models::StreamUse::Draw, 0, 0});
    for (std::size_t length = 0; length <= 100; ++length)
        for (int copy = 0; copy < 3; ++copy) {
            std::string protein;
            for (std::size_t i = 0; i < length; ++i)
                protein += residues[draw.Index(count)];
            proteins.push_back(protein);
        }
    for (const std::size_t length : {255u, 256u, 257u, 1000u}) {
        std::string protein;
        for (std::size_t i = 0; i < length; ++i)
            protein += residues[draw.Index(count)];
        proteins.push_back(protein);
    }
    return proteins;
}

inline constexpr const char* Enzymes[] = {"trypsin", "trypsin/p", "lys-c", "arg-c", "glu-c", "asp-n", "chymotrypsin", "none"};

} // namespace zufall::proteomics::test
