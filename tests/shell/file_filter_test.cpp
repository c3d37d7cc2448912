/*
 * Tests that glob patterns are folded to match either letter case, and that GTK dialog filters
 * built from a FileFilter show names whatever their case.
 */
#include <gtest/gtest.h>

#include "shell/file_filter.h"

namespace qv::shell {
namespace {

TEST(FileFilter, PatternsMatchLettersOfEitherCase) {
  // Each letter becomes a bracket holding both cases. Wildcards, digits and punctuation stay as
  // written, a bracket set written in the pattern is copied unchanged, and an empty pattern stays
  // empty.
  const std::pair<std::string, std::string> cases[] = {
      {"*.png", "*.[pP][nN][gG]"},
      {"*.JAR", "*.[jJ][aA][rR]"},
      {"*.mrpack", "*.[mM][rR][pP][aA][cC][kK]"},
      {"skin-2?.x_y", "[sS][kK][iI][nN]-2?.[xX]_[yY]"},
      {"*.[ch]pp", "*.[ch][pP][pP]"},
      {"*", "*"},
      {"", ""},
  };
  for (const auto& [pattern, folded] : cases) EXPECT_EQ(case_insensitive_pattern(pattern), folded) << pattern;
}

// The skin and server-JAR dialogs' own filters, as GTK applies them to the names in a folder.
TEST(FileFilter, DialogFiltersShowFilesWhateverTheCaseOfTheirExtension) {
  const auto shown = [](const FileFilter& filter, const char* name) {
    // g_object_ref_sink takes the floating reference, so the unref below frees the filter.
    GtkFileFilter* dialog_filter = g_object_ref_sink(new_dialog_filter(filter));
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    const bool matched = gtk_file_filter_filter(dialog_filter, &info);
    g_object_unref(dialog_filter);
    return matched;
  };
  const FileFilter skin{"Скин Minecraft (*.png)", {"*.png"}};
  for (const char* name : {"skin.png", "SKIN.PNG", "Steve.Png", "a.pNg"}) EXPECT_TRUE(shown(skin, name)) << name;
  // The whole name must match, so "skin.png.txt" and "skin.pn" are hidden.
  for (const char* name : {"skin.jpg", "skin.png.txt", "png", "skin.pn"}) EXPECT_FALSE(shown(skin, name)) << name;

  const FileFilter jar{"Server JAR", {"*.jar"}};
  for (const char* name : {"spigot-1.20.4.jar", "CRAFTBUKKIT.JAR"}) EXPECT_TRUE(shown(jar, name)) << name;
  EXPECT_FALSE(shown(jar, "server.zip"));

  GtkFileFilter* named = g_object_ref_sink(new_dialog_filter(skin));
  // The dialog filter keeps the display name unchanged.
  EXPECT_STREQ(gtk_file_filter_get_name(named), "Скин Minecraft (*.png)");
  g_object_unref(named);
}

}  // namespace
}  // namespace qv::shell
