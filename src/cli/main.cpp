#include "Ptngen.h"

#include <iostream>

int main(int argc, char** argv)
{
    const zufall::cli::PtngenIo io{1, std::cout, std::cerr};
    return zufall::cli::RunPtngen(argc, argv, io);
}
