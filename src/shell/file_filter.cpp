/*
 * Turns a FileFilter into a GTK file filter whose glob patterns match letters in either case,
 * because GTK compares names case-sensitively.
 */
#include "shell/file_filter.h"

namespace qv::shell {

std::string case_insensitive_pattern(std::string_view pattern) {
  std::string out;
  bool in_brackets = false;
  for (char c : pattern) {
    if (in_brackets) {
      out.push_back(c);
      // Copies a bracket expression unchanged up to its closing ']'. For example, "[a-z].txt"
      // keeps "[a-z]" and gives ".[tT][xX][tT]".
      in_brackets = c != ']';
    } else if (g_ascii_isalpha(c)) {
      out += {'[', g_ascii_tolower(c), g_ascii_toupper(c), ']'};
    } else {
      out.push_back(c);
      in_brackets = c == '[';
    }
  }
  return out;
}

GtkFileFilter* new_dialog_filter(const FileFilter& filter) {
  GtkFileFilter* dialog_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(dialog_filter, filter.name.c_str());
  for (const auto& pattern : filter.patterns)
    gtk_file_filter_add_pattern(dialog_filter, case_insensitive_pattern(pattern).c_str());
  return dialog_filter;
}

}  // namespace qv::shell
