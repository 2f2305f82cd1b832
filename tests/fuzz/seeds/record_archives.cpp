// Records the seed corpora of the patch and installer targets: patch archives and manifests as the
// patch tests build them (valid ones, a digest that does not match, entries that climb out, are
// absolute or are links), and installer images and configuration records as the packer lays them out.
//
//   build-fuzz/bin/fuzz_record_archives   (writes into tests/fuzz/corpus/<target>/, or $FUZZ_SEED_DIR)
#include <QByteArray>
#include <QFile>
#include <QProcess>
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

// FUZZ_SEED_DIR replaces the corpus root, not the target's folder: with it set to /tmp/s, target
// "seven_zip" gives /tmp/s/seven_zip. Folders that already exist are kept, and a failure to create
// one throws, which nothing here catches.
fs::path seedDir(const std::string& target) {
    const char* dir = std::getenv("FUZZ_SEED_DIR");
    const fs::path path = fs::path(dir ? dir : NIMBRA_SOURCE_DIR "/tests/fuzz/corpus") / target;
    fs::create_directories(path);
    return path;
}

// Truncation lets a later run replace a seed of the same name without leaving old bytes at its
// end. A file that cannot be opened or takes fewer bytes ends the program with status 1, so
// callers need no check.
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
    // These two digests are taken from the short words "common" and "lumora", not from library
    // contents. That is enough for a manifest seed, which carries no library beside it.
    const std::string manifest = "[Hotfix]\nversion = \"3.6.2\"\n\n[[Hotfix.File]]\nname = \"libcommon.so\"\nmd5 = \"" +
                                 CoreTestSupport::md5Hex("common") + "\"\n\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                                 CoreTestSupport::md5Hex("lumora") + "\"\n";
    writeSeed("hotfix_manifest", "two-libraries", QByteArray::fromStdString(manifest));
    writeSeed("hotfix_manifest", "bad-digest",
              QByteArray::fromStdString("[Hotfix]\nversion = \"1\"\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                                        CoreTestSupport::md5Hex("other") + "\"\n"));

    using CoreTestSupport::ZipEntry;
    // The digest is that of the exact bytes stored as liblumora.so in the archives below, so the
    // two must change together or the valid seeds stop being valid.
    const std::string good = "[Hotfix]\nversion = \"3.6.2\"\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                             CoreTestSupport::md5Hex(lumora) + "\"\n";
    const std::string wrong = "[Hotfix]\nversion = \"3.6.2\"\n[[Hotfix.File]]\nname = \"liblumora.so\"\nmd5 = \"" +
                              CoreTestSupport::md5Hex("other") + "\"\n";
    // Apart from the digest-mismatch case, each archive carries the matching manifest. A climbing,
    // absolute or link entry is then the one thing out of order, and a digest failure cannot hide
    // it. For the link entry, the text is the path it points to.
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
        // The case's name serves as both the temporary zip's file name and the seed's name, so it
        // has to be unique in the table and hold no slash.
        const fs::path path = dir.path() / (std::string(archive.name) + ".zip");
        CoreTestSupport::writeZip(path, archive.entries, archive.store);
        writeSeed("patch_archive", archive.name, readAll(path));
    }
}

void recordInstallerFiles() {
    InstallerTest::Image image;
    // Program and archive are filled with different letters and lengths, so the two parts can be
    // told apart in the image's bytes.
    image.program = QByteArray(64, 'P');
    image.archive = QByteArray(32, 'A');
    writeSeed("installer_block", "image", image.bytes());
    // The first byte tells the record's form: 0 before plain JSON, 1 before the text from
    // configText(). The zero byte is built with a count because a "\0" literal would be taken as
    // an empty string and add nothing.
    writeSeed("installer_config", "record-json", QByteArray(1, '\0') + image.json.toUtf8());
    writeSeed("installer_config", "record-cipher", "\x01" + image.configText());
    InstallerTest::Image full;
    full.program = QByteArray(16, 'P');
    full.archive = QByteArray(16, 'A');
    // The raw strings join into one JSON line. Their backslashes stay in the text, so
    // RuntimeConfigJson is a string that itself holds JSON, {"k":1}, and not a nested object.
    // fromUtf8 keeps the Chinese product name intact.
    full.json = QString::fromUtf8(
        R"({"ProductName":"Demo","I18nNameMap":{"en-us":"Demo","zh-cn":"演示"},"Version":"3.6.1.743","Preview":true,)"
        R"("SupportLanguage":["zh-cn","en-us"],"DefaultLanguage":"zh-cn","Env":2,"AdditionFirewallRules":["a"],)"
        R"("RuntimeConfigJson":"{\"k\":1}","DebugMode":false})");
    writeSeed("installer_block", "image-full", full.bytes());
    writeSeed("installer_config", "record-full", QByteArray(1, '\0') + full.json.toUtf8());
}

// 7-Zip's own output as the installer's worker reads it: the listing of an archive it packed, then
// each chunk of its progress output while it extracts, each after a form feed.
void recordSevenZip() {
    CoreTestSupport::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    // Large enough that 7-Zip reports its progress more than once while it extracts.
    const fs::path content = dir.path() / "content";
    // Creating the inner folder makes content as well; both must exist before the files are
    // opened, since fopen creates no folders.
    fs::create_directories(content / "data");
    std::string noise;
    uint32_t state = 12345;
    // A fixed starting state gives the same 32 MiB on each run, and the unsigned product wraps at
    // 32 bits by definition. The top byte is kept because the low bits of such a generator repeat
    // quickly. From 12345 the first state is 3554416254, whose top byte is 211.
    for (int i = 0; i < (32 << 20); ++i) {
        state = state * 1103515245u + 12345u;
        noise.push_back(char(state >> 24));
    }
    for (const char* name : {"data/a.bin", "data/b.bin", "Nimbra"}) {
        std::FILE* file = std::fopen((content / name).c_str(), "wb");
        std::fwrite(noise.data(), 1, noise.size(), file);
        std::fclose(file);
    }
    // Runs 7-Zip in the temporary folder, so relative archive names resolve there, and returns its
    // whole standard output. With a list given, each piece is also kept as it was read. A program
    // that does not start or a nonzero exit code ends the recording.
    const auto run = [&](const QStringList& arguments, QList<QByteArray>* chunks) {
        QProcess process;
        process.setWorkingDirectory(root);
        process.start(QStringLiteral(SEVEN_ZIP_PROGRAM), arguments);
        if (!process.waitForStarted()) {
            std::fprintf(stderr, "7zz does not start\n");
            std::exit(1);
        }
        QByteArray all;
        // The second condition drains output still buffered after the process has ended, which
        // would otherwise be lost. The wait also drives the process, as no event loop runs here;
        // its one-second limit merely leads to another look at the state. Where one piece ends
        // depends on timing, so the recorded chunks can differ between runs.
        while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
            process.waitForReadyRead(1000);
            const QByteArray chunk = process.readAllStandardOutput();
            if (!chunk.isEmpty() && chunks) {
                chunks->append(chunk);
            }
            all += chunk;
        }
        if (process.exitCode() != 0) {
            std::fprintf(stderr, "7zz failed: %s\n", all.constData());
            std::exit(1);
        }
        return all;
    };
    // The archive must exist before it is listed and extracted. No shell is involved, so 7-Zip
    // itself expands the asterisk.
    run({"a", "-mx=1", "game.7z", "./content/*"}, nullptr);
    QByteArray seed = run({"l", "game.7z"}, nullptr);
    QList<QByteArray> chunks;
    // -bsp1 sends the progress to standard output, the stream that is collected here; -aoa
    // overwrites existing files without a question that nobody would answer.
    run({"x", "game.7z", "-o" + root + "/out", "-aoa", "-bsp1"}, &chunks);
    for (const QByteArray& chunk : chunks) {
        seed += '\f' + chunk;
    }
    writeSeed("seven_zip", "list-extract", seed);
}

}  // namespace

// The three recorders share no state and could run in any order. The first failure exits with
// status 1 and leaves the seeds written so far in place, so the closing message appears after a
// complete run.
int main() {
    recordCoreFiles();
    recordInstallerFiles();
    recordSevenZip();
    std::printf("seeds written\n");
    return 0;
}
