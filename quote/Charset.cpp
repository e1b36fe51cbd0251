// SPDX-License-Identifier: MIT
#include "quote/Charset.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "quote/EucJp.h"
#include "quote/EucJpTable.h"
#include "text/Cp932.h"
#include "text/IcuConverter.h"

namespace {

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

bool IsSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view StripQuotes(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    const char quote = text.front();
    text.remove_prefix(1);
    const std::size_t end = text.find(quote);
    if (end != std::string_view::npos) text = text.substr(0, end);
  }
  return Trim(text);
}

enum class Kind { Cp932, EucJp, Icu };

struct Charset {
  Kind kind;
  std::string icu_name;
  icu_converter::Converter opened = {};  // the converter of icu_name when Resolve opened one
};

// Maps a declared name to what decodes it. Names are what a page says, so only a short, plain
// name reaches ICU (its converter names may carry options and package paths).
std::optional<Charset> Resolve(std::string_view declared) {
  const std::string name = LowerAscii(Trim(declared));
  if (name.empty() || name.size() > 40) return std::nullopt;
  for (char ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
          ch == '.' || ch == ':'))
      return std::nullopt;
  // Every Shift_JIS label browsers know means the Windows code page, which is ours.
  for (std::string_view sjis : {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "ms932",
                                "csshiftjis", "cp932", "windows-31j", "x-ms-cp932"})
    if (name == sjis) return Charset{Kind::Cp932, {}};
  // Browsers read these labels as windows-1252.
  for (std::string_view latin : {"iso-8859-1", "iso8859-1", "latin1", "l1", "us-ascii", "ascii",
                                 "cp1252", "windows-1252", "x-cp1252", "iso_8859-1"})
    if (name == latin) return Charset{Kind::Icu, "windows-1252"};
  // The legacy pages' own set: read by table, with no converter to look up.
  if (IsEucJpLabel(name)) return Charset{Kind::EucJp, {}};
  UErrorCode err = U_ZERO_ERROR;
  icu_converter::Converter conv(ucnv_open(name.c_str(), &err));
  if (U_FAILURE(err)) return std::nullopt;
  return Charset{Kind::Icu, name, std::move(conv)};
}

struct Bom {
  std::string_view bytes;
  const char* icu_name;
};
constexpr Bom kBoms[] = {
    {"\xEF\xBB\xBF", "UTF-8"}, {"\xFE\xFF", "UTF-16BE"}, {"\xFF\xFE", "UTF-16LE"}};

const Bom* FindBom(std::string_view body) {
  for (const Bom& bom : kBoms)
    if (body.starts_with(bom.bytes)) return &bom;
  return nullptr;
}

// One attribute of a tag: name and value, lower-cased name, value as written.
struct Attribute {
  std::string name;
  std::string value;
};

// Reads the attribute at `pos` inside a tag; advances `pos`. Returns nothing at the tag's end.
std::optional<Attribute> NextAttribute(std::string_view head, std::size_t& pos) {
  while (pos < head.size() && (IsSpace(head[pos]) || head[pos] == '/')) ++pos;
  if (pos >= head.size() || head[pos] == '>') return std::nullopt;
  Attribute attr;
  while (pos < head.size() && !IsSpace(head[pos]) && head[pos] != '=' && head[pos] != '>' &&
         head[pos] != '/')
    attr.name += Lower(head[pos++]);
  while (pos < head.size() && IsSpace(head[pos])) ++pos;
  if (pos >= head.size() || head[pos] != '=') return attr;
  ++pos;
  while (pos < head.size() && IsSpace(head[pos])) ++pos;
  if (pos < head.size() && (head[pos] == '"' || head[pos] == '\'')) {
    const char quote = head[pos++];
    const std::size_t end = head.find(quote, pos);
    if (end == std::string_view::npos) {
      pos = head.size();
      return std::nullopt;  // cut off by the end of the prescan window
    }
    attr.value = head.substr(pos, end - pos);
    pos = end + 1;
  } else {
    while (pos < head.size() && !IsSpace(head[pos]) && head[pos] != '>') attr.value += head[pos++];
  }
  return attr;
}

// The charset of the first <meta> in the first 1024 bytes that declares a known one. Comments
// are skipped, as a browser's prescan does.
std::optional<Charset> MetaCharset(std::string_view body) {
  const std::string head = LowerAscii(body.substr(0, 1024));
  const std::string_view raw = body.substr(0, 1024);
  std::size_t pos = 0;
  while ((pos = head.find('<', pos)) != std::string::npos) {
    if (head.compare(pos, 4, "<!--") == 0) {
      const std::size_t end = head.find("-->", pos + 4);
      if (end == std::string::npos) return std::nullopt;
      pos = end + 3;
      continue;
    }
    if (head.compare(pos, 5, "<meta") != 0 || pos + 5 >= head.size() ||
        !(IsSpace(head[pos + 5]) || head[pos + 5] == '/')) {
      ++pos;
      continue;
    }
    pos += 5;
    std::string charset, content;
    bool content_type = false;
    while (auto attr = NextAttribute(raw, pos)) {
      if (attr->name == "charset" && charset.empty()) charset = StripQuotes(attr->value);
      if (attr->name == "http-equiv" && LowerAscii(Trim(attr->value)) == "content-type")
        content_type = true;
      if (attr->name == "content" && content.empty()) content = attr->value;
    }
    if (charset.empty() && content_type) charset = CharsetParameter(content);
    if (!charset.empty()) {
      // A page that could be read as ASCII to find this is no UTF-16 page.
      if (LowerAscii(charset).starts_with("utf-16")) return Charset{Kind::Icu, "UTF-8"};
      if (auto known = Resolve(charset)) return known;
    }
  }
  return std::nullopt;
}

using icu_converter::Check;

// Decodes with ICU; bad bytes become U+FFFD (ICU writes U+001A for some of them by default),
// which code page 932 has no form for. An EUC-JP converter under another name still goes by
// table where it can, unless the table has had its go.
std::string Decode(std::string_view bytes, const char* icu_name, icu_converter::Converter conv,
                   bool table_tried = false) {
  if (bytes.empty()) return {};
  if (!conv) conv = icu_converter::Open(icu_name);
  icu_converter::ReplaceBadBytesWithFffd(*conv);
  UErrorCode err = U_ZERO_ERROR;
  // A byte-order mark of this very converter is no part of the text. (ICU's plain "UTF-16"
  // reads one itself, the others would keep it as U+FEFF.)
  const char* internal = ucnv_getName(conv.get(), &err);
  const Bom* bom = FindBom(bytes);
  if (bom && U_SUCCESS(err) && std::string_view(internal) == bom->icu_name)
    bytes.remove_prefix(bom->bytes.size());
  Check(err, "converter name");
  if (!table_tried && IsEucJpTableConverter(internal))
    if (auto by_table = EucJpToCp932(bytes)) return *std::move(by_table);
  return ToCp932(*conv, bytes);
}

std::string Convert(std::string_view body, Charset charset) {
  switch (charset.kind) {
    case Kind::Cp932:
      return std::string(body);
    case Kind::EucJp:
      if (auto by_table = EucJpToCp932(body)) return *std::move(by_table);
      return Decode(body, eucjp_table::kIcuName, {}, true);
    case Kind::Icu:
      break;
  }
  return Decode(body, charset.icu_name.c_str(), std::move(charset.opened));
}

}  // namespace

std::string CharsetParameter(std::string_view content_type) {
  std::size_t pos = 0;
  while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
    ++pos;
    std::size_t end = content_type.find(';', pos);
    std::string_view param = content_type.substr(pos, end - pos);
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && LowerAscii(Trim(param.substr(0, eq))) == "charset")
      return std::string(StripQuotes(param.substr(eq + 1)));
  }
  return {};
}

std::string BodyToCp932(std::string_view body, std::string_view content_type) {
  if (auto declared = Resolve(CharsetParameter(content_type)))
    return Convert(body, *std::move(declared));
  if (const Bom* bom = FindBom(body)) return Convert(body, Charset{Kind::Icu, bom->icu_name});
  if (auto meta = MetaCharset(body)) return Convert(body, *std::move(meta));
  return Convert(body, Charset{Kind::Icu, "UTF-8"});
}
