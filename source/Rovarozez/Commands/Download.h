#pragma once

#include <string>

namespace CommandProcessor {

/// Whether it is an http or ftp address, secure or not.
bool isRemote(const std::string& text);
/// The last part of its path, decoded.
std::string remoteFileName(const std::string& address);
/// Leaves out the password of every address in the text.
std::string withoutPassword(const std::string& text);
/// Waits for the whole content. Throws std::runtime_error when it fails.
std::string download(const std::string& address);

} // namespace CommandProcessor
