// Every error the command-line tool reports has one form, on standard error:
//
//   Error: <the loader's own message, exactly as the window shows it>
//     <what it concerns>: <why>          (when the tool can say more)
//   Hint: <what the user can do>          (when there is something to do)
//
// A usage mistake is one "Error:" line and "Try 'quorvel-cli --help'.".
#pragma once
#include "image/FirmwareImage.h"
#include "update/UpdateObserver.h"

#include <cstdio>
#include <string>

namespace ErrorLines {

void printError(const std::string& message, const std::string& detail = {});
// The same lines on `to`, the first led by `lead` in place of "Error: ": the --all
// summary says "COM2: failed: <message>" over the same line under it.
void printErrorWithLead(std::FILE* to, const std::string& lead, const std::string& message,
                        const std::string& detail = {});
void printUsageError(const std::string& what);
void printHint(const std::string& hint);

// The line under an image error: the file and what is wrong with it, e.g.
// "/home/ann/HC.QVF: No such file or directory" under "File open error.", or
// "HC.QVF: 1,048,575 bytes; hardware 3 needs 1,048,576" under "Not a valid Quorvel
// firmware file.". Made from what the error says of the image; `path` only names it.
// Empty when `error` is no image error or nothing can be added.
std::string imageDetail(const quorvel::ErrorReport& error, const std::string& path);

// Why a file did not open for reading, in the system's words ("Permission denied"),
// or "is a folder, not a file" and the like; empty when it opened.
std::string whyNotOpened(const quorvel::ImageOpenResult& opened);

} // namespace ErrorLines
