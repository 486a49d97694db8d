// Runs of records written as files of the field: BGZF-compressed for
// target names ending in .gz or .bgz (BgzfSink, coded as DrawnCoding
// chooses), and with --index the .fai and .gzi indexes beside the file.
#pragma once

#include "core/GenerateSequence.h"
#include "seqio/Records.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zufall::seqio {

/// How a run of records is written to a file.
struct FileOptions {
    unsigned threads = 1; ///< compressing threads besides the writer; 1 or more
    bool index = false;   ///< write NAME.fai (FASTA) and NAME.gzi (compressed) beside NAME
};

/// GenerateRecords with the file options, through an OutputTarget: the
/// target replaced only when complete (and locked while it is written),
/// compressed as BGZF when IsCompressedName(target), and with
/// `options.index` the indexes put in place with it (without, the indexes
/// beside it are removed). Checks and throws as GenerateRecords does; an
/// index that cannot be written is an IndexFileError naming it, told
/// before the target changes.
Outcome GenerateRecordFiles(const std::string& target, std::string_view lengthText, const SymbolList& symbols,
                            const RecordLayout& layout, const RecordGenerator& generator,
                            const FileOptions& options,
                            const RecordProgress& progress = {});

} // namespace zufall::seqio
