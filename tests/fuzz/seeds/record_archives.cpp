// Records the seed corpora of the patch and installer targets: patch archives and manifests as the
// patch tests build them (valid ones, a digest that does not match, entries that climb out, are
// absolute or are links), and installer images and configuration records as the packer lays them out.
//
//   build-fuzz/bin/fuzz_record_archives   (writes into tests/fuzz/corpus/<target>/, or $FUZZ_SEED_DIR)
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ImageFixture.h"
#include "temp_dir.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;

fs::path seedDir(const std::string& target) {
    const char* dir = std::getenv("FUZZ_SEED_DIR");
    const fs::path path = fs::path(dir ? dir : NIMBRA_SOURCE_DIR "/tests/fuzz/corpus") / target;
    fs::create_directories(path);
    return path;
}

void writeSeed(const std::string& target, const std::string& name, const QByteArray& bytes) {
    QFile file(QString::fromStdString((seedDir(target) / name).string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

QByteArray readAll(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        std::exit(1);
    }
    return file.readAll();
}

void recordCoreFiles() {
    CoreTestSupport::TempDir dir;
    const std::string lumora = "lumora library";
    const std::string manifest = "[Hotfix]\nversion = \"3.6.2\"\n\n[[Hotfix.File]]\nname = \"libcommon.so\"\nmd5 = \"" +
                                 CoreTestSupport::md5Hex("common") + "\"\n\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                                 CoreTestSupport::md5Hex("lumora") + "\"\n";
    writeSeed("hotfix_manifest", "two-libraries", QByteArray::fromStdString(manifest));
    writeSeed("hotfix_manifest", "bad-digest",
              QByteArray::fromStdString("[Hotfix]\nversion = \"1\"\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                                        CoreTestSupport::md5Hex("other") + "\"\n"));

    using CoreTestSupport::ZipEntry;
    const std::string good = "[Hotfix]\nversion = \"3.6.2\"\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                             CoreTestSupport::md5Hex(lumora) + "\"\n";
    const std::string wrong = "[Hotfix]\nversion = \"3.6.2\"\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                              CoreTestSupport::md5Hex("other") + "\"\n";
    const struct {
        const char* name;
        std::vector<ZipEntry> entries;
        bool store;
    } archives[] = {
        {"valid", {{"hotfix.toml", good}, {"liblumora.so", lumora}}, false},
        {"valid-stored", {{"hotfix.toml", good}, {"liblumora.so", lumora}}, true},
        {"in-a-folder", {{"sub/", "", ZipEntry::Directory}, {"sub/liblumora.so", lumora}, {"hotfix.toml", good}}, false},
        {"digest-mismatch", {{"hotfix.toml", wrong}, {"liblumora.so", lumora}}, false},
        {"climbing-entry", {{"hotfix.toml", good}, {"../liblumora.so", lumora}}, true},
        {"absolute-entry", {{"hotfix.toml", good}, {"/tmp/liblumora.so", lumora}}, true},
        {"symlink-entry", {{"hotfix.toml", good}, {"liblumora.so", "/etc/passwd", ZipEntry::Symlink}}, true},
    };
    for (const auto& archive : archives) {
        const fs::path path = dir.path() / (std::string(archive.name) + ".zip");
        CoreTestSupport::writeZip(path, archive.entries, archive.store);
        writeSeed("patch_archive", archive.name, readAll(path));
    }
}

void recordInstallerFiles() {
    InstallerTest::Image image;
    image.program = QByteArray(64, 'P');
    image.archive = QByteArray(32, 'A');
    writeSeed("installer_block", "image", image.bytes());
    writeSeed("installer_config", "record-json", "\x00" + image.json.toUtf8());
    writeSeed("installer_config", "record-cipher", "\x01" + image.configText());
    InstallerTest::Image full;
    full.program = QByteArray(16, 'P');
    full.archive = QByteArray(16, 'A');
    full.json = QString::fromUtf8(
        R"({"ProductName":"Demo","I18nNameMap":{"en-us":"Demo","zh-cn":"演示"},"Version":"3.6.1.743","Preview":true,)"
        R"("SupportLanguage":["zh-cn","en-us"],"DefaultLanguage":"zh-cn","Env":2,"AdditionFirewallRules":["a"],)"
        R"("RuntimeConfigJson":"{\"k\":1}","DebugMode":false})");
    writeSeed("installer_block", "image-full", full.bytes());
    writeSeed("installer_config", "record-full", "\x00" + full.json.toUtf8());
}

}  // namespace

int main() {
    recordCoreFiles();
    recordInstallerFiles();
    std::printf("seeds written\n");
    return 0;
}
