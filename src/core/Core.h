// The generation core in one include: symbol list, random generator, length
// conversion, naming rule and sequence generation. Plain C++ and POSIX.
#pragma once

#include "core/Errors.h"
#include "core/GenerateSequence.h"
#include "core/ParseLength.h"
#include "core/Random.h"
#include "core/SymbolList.h"
#include "core/TargetName.h"
#include "core/Windows1252.h"
