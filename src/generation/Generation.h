// The generation core in one include: symbol list, random generator, length
// conversion, naming rule and sequence generation. Plain C++ and POSIX.
#pragma once

#include "Errors.h"
#include "GenerateSequence.h"
#include "ParseLength.h"
#include "Random.h"
#include "SymbolList.h"
#include "TargetName.h"
#include "Windows1252.h"
