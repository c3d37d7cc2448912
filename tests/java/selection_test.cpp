/*
 * Table tests for picking a Java installation. choose_installed_java picks a path among the found
 * installations for an optional required major, or fails with a JavaNotFound error. best_java_for
 * picks among candidates given a minimum and a preferred major, or gives no answer. Every list
 * comes from installed, so an expected path names the index of the chosen entry.
 */
#include <gtest/gtest.h>

#include "java/selection.h"

namespace qv {
namespace {

// Gives each entry the path "java" plus its position, so {17, 21} yields java0 at 17 and java1 at
// 21. Duplicate majors stay distinct by path.
std::vector<JavaInstallation> installed(std::initializer_list<std::uint32_t> majors) {
  std::vector<JavaInstallation> list;
  // list.size() is read before push_back, so the first entry gets index 0.
  for (std::uint32_t major : majors) list.push_back({"java" + std::to_string(list.size()), major});
  return list;
}

TEST(ChooseInstalledJava, Table) {
  struct Case {
    std::vector<JavaInstallation> found;
    std::optional<std::uint32_t> required;
    std::string answer;  // a path, or the error's display text
  };
  // With no requirement, 21 (java1) is chosen over 17. Among exact matches the first wins ({17,
  // 21, 21} gives java1). With no exact match, the lowest acceptable major wins, first on ties:
  // {23, 22, 22} for 21 gives java1. Acceptance is bounded above: 21 serves neither 17 nor 8, and
  // 23 does not serve 21. A failure lists the rejected majors sorted and without repeats ({25, 11,
  // 25, 8} gives "8, 11, 25"). An empty list gets its own message.
  const Case cases[] = {
      {installed({17, 21}), std::nullopt, "java1"},
      {installed({17, 21, 21}), 21, "java1"},
      {installed({22, 23}), 21, "java0"},
      {installed({23, 22, 22}), 21, "java1"},
      {installed({11, 17}), 8, "java0"},
      {installed({17, 11, 9}), 8, "java2"},
      {installed({21}), 17, "Java not found: Для этой версии Minecraft нужна Java 17. Найдены несовместимые версии: 21."},
      {installed({21}), 8, "Java not found: Для этой версии Minecraft нужна Java 8. Найдены несовместимые версии: 21."},
      {installed({25, 11, 25, 8}), 17,
       "Java not found: Для этой версии Minecraft нужна Java 17. Найдены несовместимые версии: 8, 11, 25."},
      {installed({23}), 21, "Java not found: Для этой версии Minecraft нужна Java 21. Найдены несовместимые версии: 23."},
      {{}, 17,
       "Java not found: Java не найдена. Установите Java 21 LTS или дождитесь автоматической подготовки среды "
       "запуска."},
  };
  for (const Case& c : cases) {
    const auto answer = choose_installed_java(c.found, c.required);
    EXPECT_EQ(answer ? *answer : answer.error().display(), c.answer);
    // Each failure must also carry the JavaNotFound kind, not just matching text.
    if (!answer) {
      EXPECT_EQ(answer.error().kind, ErrorKind::JavaNotFound);
    }
  }
}

TEST(BestJavaFor, Table) {
  struct Case {
    std::vector<JavaInstallation> candidates;
    std::uint32_t minimum;
    std::uint32_t preferred;
    std::optional<std::string> answer;
  };
  // An exact preferred major wins, the first of equals ({17, 17} gives java0). Otherwise a major
  // between the minimum and the preferred beats one above it (11 over 21 for preferred 17). Among
  // majors above the preferred, the lower wins (21 over 25). When nothing reaches the minimum,
  // there is no answer.
  const Case cases[] = {
      {installed({11, 21}), 8, 17, "java0"},
      {installed({18, 16}), 8, 17, "java1"},
      {installed({17, 17}), 8, 17, "java0"},
      {installed({21, 25, 17}), 8, 17, "java2"},
      {installed({21, 25}), 8, 17, "java0"},
      {installed({8, 11}), 17, 17, std::nullopt},
      {installed({8, 16}), 16, 21, "java1"},
      {{}, 8, 17, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(best_java_for(c.candidates, c.minimum, c.preferred), c.answer);
}

}  // namespace
}  // namespace qv
