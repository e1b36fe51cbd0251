// SPDX-License-Identifier: MIT
#pragma once

// The service's Japanese words are code page 932 literals, as every program of the tree keeps
// them: its own in text/ServiceLiterals.h (`jp::`), the page's markers and date marks the
// scraper's, in text/Literals.h (`cp932::`). The service itself speaks UTF-8 (HTTP, JSON, the
// terminal), and its texts join its words to what sources, peers and the C library say, which
// code page 932 cannot always hold: so a word becomes UTF-8 where it joins a text, never the
// other way round.

#include <initializer_list>
#include <string>
#include <string_view>

#include "text/Literals.h"
#include "text/ServiceLiterals.h"

namespace svc {

namespace jp = cp932::service;

// A literal as UTF-8.
std::string Utf8Of(std::string_view literal);

// `pattern` (a literal) as UTF-8, each %s in it replaced by the next of `args` (UTF-8 as they
// are), in order; what is filled in is not looked at again.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace svc
