// One line on standard error for every failure; success stays silent.
#include "failure.h"

#include <cstdio>
#include <cstring>

int reportFailure(int status, const std::string& subject, const std::string& cause)
{
    std::fprintf(stderr, "diamond2: %s: %s\n", subject.c_str(), cause.c_str());
    std::fflush(stderr);
    return status;
}

std::string systemError(int error) { return std::strerror(error); }
