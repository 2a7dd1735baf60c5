#pragma once

#include <string>

// Qt's regular expressions on UTF-8 texts. An invalid pattern matches nothing.

bool regexMatches(const std::string& pattern, const std::string& text);
/// The first match.
std::string regexCapture(const std::string& pattern, const std::string& text);
/// Field `index`, from 0, of the text cut at every match; empty when there is no such field.
std::string regexSplitField(const std::string& pattern, const std::string& text, int index);
std::string literalSplitField(const std::string& separator, const std::string& text, int index);
/// Replaces every match; the replacement may hold back-references.
std::string regexReplace(const std::string& pattern, const std::string& replacement, const std::string& text);
