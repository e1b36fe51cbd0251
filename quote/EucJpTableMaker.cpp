// SPDX-License-Identifier: MIT
// Writes the EUC-JP table (EucJp.cpp reads it) from ICU's own answers, at build time: asking ICU
// for some nine thousand codes cost a one-shot kabuquote more than the rest of its work.
//
// usage: eucjp_table_maker OUTPUT.cpp

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "quote/EucJpTable.h"
#include "text/Cp932.h"
#include "text/IcuConverter.h"

namespace {

using eucjp_table::Entry;
using eucjp_table::kFirstByte;
using eucjp_table::kKanaLead;
using eucjp_table::kLastByte;
using eucjp_table::kToIcu;

// ICU's answer for one code, kept only when ICU reads the code as one mapped character: then the
// code means the same wherever it stands after ASCII or another such code.
Entry AskIcu(UConverter& euc, std::string_view code, bool& bad) {
  UChar wide[4];
  UErrorCode err = U_ZERO_ERROR;
  bad = false;
  const int32_t n =
      ucnv_toUChars(&euc, wide, 4, code.data(), static_cast<int32_t>(code.size()), &err);
  if (bad || U_FAILURE(err) || n != 1 || wide[0] == 0xFFFD || U16_IS_SURROGATE(wide[0]))
    return kToIcu;
  const std::string cp932 = ToCp932(euc, code);
  if (cp932.size() == 1) return static_cast<unsigned char>(cp932[0]);
  if (cp932.size() == 2 && cp932[0] != '\0')
    return static_cast<Entry>(static_cast<unsigned char>(cp932[0]) << 8 |
                              static_cast<unsigned char>(cp932[1]));
  return kToIcu;
}

void WriteEntries(std::ostream& out, const std::vector<Entry>& entries) {
  char hex[8];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::snprintf(hex, sizeof hex, "0x%04x,", entries[i]);
    out << (i % 12 == 0 ? "\n   " : "") << ' ' << hex;
  }
  out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  try {
    icu_converter::Converter euc = icu_converter::Open("euc-jp");
    bool bad = false;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(euc.get(), icu_converter::ReplaceBadBytes, &bad, nullptr, nullptr, &err);
    icu_converter::Check(err, "replacement character");
    const std::string icu_name = ucnv_getName(euc.get(), &err);
    icu_converter::Check(err, "converter name");

    std::vector<Entry> single(0x80, kToIcu), pairs(eucjp_table::kPairCount, kToIcu);
    for (int byte = 0; byte < 0x80; ++byte) {
      const char code = static_cast<char>(byte);
      const Entry entry = AskIcu(*euc, {&code, 1}, bad);
      single[static_cast<std::size_t>(byte)] = entry > 0xFF ? kToIcu : entry;
    }
    for (int lead = kFirstByte - 1; lead <= kLastByte; ++lead)
      for (int trail = kFirstByte; trail <= kLastByte; ++trail) {
        const auto lead_byte = static_cast<unsigned char>(lead < kFirstByte ? kKanaLead : lead);
        const char code[] = {static_cast<char>(lead_byte), static_cast<char>(trail)};
        pairs[eucjp_table::PairIndex(lead_byte, static_cast<unsigned char>(trail))] =
            AskIcu(*euc, {code, 2}, bad);
      }
    bool printable_unchanged = true;
    for (int byte = 0x20; byte < 0x7F; ++byte)
      printable_unchanged = printable_unchanged && single[static_cast<std::size_t>(byte)] == byte;

    // The plain labels that ICU opens as this very converter; a page may name any of them.
    std::vector<std::string> labels;
    for (const char* label : {"euc-jp", "eucjp", "x-euc-jp", "euc_jp", "ujis", "x-eucjp",
                              "cseucpkdfmtjapanese", "eucjis"}) {
      UErrorCode label_err = U_ZERO_ERROR;
      icu_converter::Converter conv(ucnv_open(label, &label_err));
      if (U_SUCCESS(label_err) && icu_name == ucnv_getName(conv.get(), &label_err) &&
          U_SUCCESS(label_err))
        labels.emplace_back(label);
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// Made by eucjp_table_maker from ICU " U_ICU_VERSION "'s " << icu_name
        << " converter and its\n// code page 932 encoder; do not edit.\n"
        << "#include \"quote/EucJpTable.h\"\n\nnamespace eucjp_table {\n\n"
        << "const char kIcuName[] = \"" << icu_name << "\";\n"
        << "const bool kPrintableUnchanged = " << (printable_unchanged ? "true" : "false")
        << ";\nconst char* const kLabels[] = {";
    for (const std::string& label : labels) out << '"' << label << "\", ";
    out << "nullptr};\n\nconst Entry kSingle[0x80] = {";
    WriteEntries(out, single);
    out << "};\n\nconst Entry kPairs[kPairCount] = {";
    WriteEntries(out, pairs);
    out << "};\n\n}  // namespace eucjp_table\n";
    out.close();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
      return 1;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
    return 1;
  }
  return 0;
}
