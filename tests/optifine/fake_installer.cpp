#include "fake_installer.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "archive/zip_writer.h"

namespace qv::test {
namespace {

std::string archive_with_padding(const FakeInstaller& installer, std::size_t padding) {
  archive::ZipWriter writer;
  auto add = [&](const std::string& name, const std::string& content) {
    if (!writer.add(name, content, archive::ZipMethod::Stored, 1700000000)) throw std::runtime_error("zip add");
  };
  add(installer.patcher_entry, installer.patcher_class.value_or(class_file_head(52) + "rest of class"));
  add(installer.metadata_entry, installer.metadata);
  for (const auto& [name, content] : installer.entries) add(name, content);
  for (std::size_t i = 0; i < installer.filler_entries; ++i) add(fmt::format("filler/{}", i), "");
  std::string pad(padding, '\0');
  for (std::size_t i = 0; i < pad.size(); ++i) pad[i] = static_cast<char>((i * 131 + 7) % 251);
  add("notes/padding.bin", pad);
  auto bytes = writer.finish();
  if (!bytes) throw std::runtime_error("zip finish");
  return std::move(*bytes);
}

}  // namespace

std::string class_file_head(std::uint16_t major) {
  return std::string("\xCA\xFE\xBA\xBE\x00\x00", 6) + static_cast<char>(major >> 8) + static_cast<char>(major & 0xFF);
}

std::string fake_nested_jar(std::size_t size) {
  std::string jar(size, 'j');
  jar.replace(0, 2, "PK");
  return jar;
}

std::string build_fake_installer(const FakeInstaller& installer) {
  // A stored entry grows the archive byte for byte, so one measurement fixes the padding.
  const std::string probe = archive_with_padding(installer, 0);
  if (probe.size() > installer.total_size) throw std::runtime_error("fake installer larger than asked");
  return archive_with_padding(installer, installer.total_size - probe.size());
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qv-optifine-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace qv::test
