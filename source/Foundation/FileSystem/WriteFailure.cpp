#include "Foundation/FileSystem/WriteFailure.h"

#include <cerrno>
#include <clocale>
#include <cstring>

#include <locale.h>

namespace FileSystem {

std::string writeFailureReason(int error)
{
    if (error == 0)
        return {};
    static const locale_t english = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string text = english ? strerror_l(error, english) : "error " + std::to_string(error);
    switch (error) {
    case ENOSPC: return "The disk is full (" + text + ").";
    case EDQUOT: return "The disk quota is used up (" + text + ").";
    default: return "The system's reason: " + text + '.';
    }
}

} // namespace FileSystem
