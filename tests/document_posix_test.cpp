// The stand-in's document columns against the kept documents (tests/media/make-document-fixtures),
// hostile archives and PDFs, and the texts of dates and durations that documents state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "media_test_support.h"
#include "shell/linux/media/media_posix.h"
#include "shell/linux/media/reader_pool.h"
#include "shell/linux/media/readers/document_values_posix.h"
#include "temp_folder.h"

namespace foldercsv {
namespace {

namespace fs = std::filesystem;
using testing::Row;

/// Sets the time zone for a while, as TZ names it.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* saved = std::getenv("TZ")) saved_ = saved;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

/// A table of copies of the kept fixtures `names`.
testing::Table ReadFixtures(std::initializer_list<const char*> names) {
  const testing::TempFolder temp;
  for (const char* name : names) fs::copy_file(testing::MediaFixture(name), temp / name);
  return testing::ReadTable(temp.path());
}

const std::wstring kLibreOffice = L"LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2";

TEST(DocumentColumns, ShowEachFieldOfEachFormatInTheShellsForm) {
  // Dates are shown in local time: 15:30 UTC is 17:30 in Berlin's summer.
  const TimeZone zone("Europe/Berlin");
  const testing::Table table = ReadFixtures({"document.docx", "document.odt", "book.epub", "document.pdf"});
  // LibreOffice writes a docx's keywords joined by spaces, its category nowhere and no counts.
  testing::ExpectMediaColumns(table, "document.docx",
                              {{L"Title", L"Quarterly report"},
                               {L"Subject", L"Sales"},
                               {L"Authors", L"Ann Author"},
                               {L"Tags", L"sales 2019"},
                               {L"Comments", L"Draft for review"},
                               {L"Company", L"Example Ltd"},
                               {L"Manager", L"Carol Chief"},
                               {L"Program name", kLibreOffice},
                               {L"Content created", L"2019-07-14 17:30"},
                               {L"Date last saved", L"2019-08-01 11:05"},
                               {L"Last printed", L"2019-08-02 12:00"},
                               {L"Last saved by", L"Bob Editor"},
                               {L"Revision number", L"7"},
                               {L"Total editing time", L"01:02:00"}});
  // The first author is OpenDocument's initial creator, the last saver its creator.
  testing::ExpectMediaColumns(table, "document.odt",
                              {{L"Title", L"Quarterly report"},
                               {L"Subject", L"Sales"},
                               {L"Authors", L"Ann Author"},
                               {L"Tags", L"sales; 2019"},
                               {L"Categories", L"Reports"},
                               {L"Comments", L"Draft for review"},
                               {L"Company", L"Example Ltd"},
                               {L"Manager", L"Carol Chief"},
                               {L"Program name", kLibreOffice},
                               {L"Pages", L"1"},
                               {L"Word count", L"3"},
                               {L"Character count", L"17"},
                               {L"Content created", L"2019-07-14 17:30"},
                               {L"Date last saved", L"2019-08-01 11:05"},
                               {L"Last printed", L"2019-08-02 12:00"},
                               {L"Last saved by", L"Bob Editor"},
                               {L"Revision number", L"7"},
                               {L"Total editing time", L"01:02:03"}});
  // A date without a time is midnight UTC.
  testing::ExpectMediaColumns(table, "book.epub",
                              {{L"Title", L"A Book of Days"},
                               {L"Authors", L"Ann Author; Dan Writer"},
                               {L"Tags", L"Calendars; Essays"},
                               {L"Comments", L"Short pieces, one a day."},
                               {L"Copyright", L"Copyright 2020 Ann Author"},
                               {L"Content created", L"2020-03-01 01:00"},
                               {L"Publisher", L"Small Press"}});
  // The Info dictionary's keywords as written; Creator is the program name before Producer;
  // created when LibreOffice made the fixture.
  testing::ExpectMediaColumns(table, "document.pdf",
                              {{L"Title", L"Quarterly report"},
                               {L"Subject", L"Sales"},
                               {L"Authors", L"Ann Author"},
                               {L"Tags", L"sales, 2019"},
                               {L"Program name", L"Writer"},
                               {L"Pages", L"1"},
                               {L"Content created", L"2026-12-19 05:54"}});
}

TEST(DocumentColumns, ReadBothPropertySetsOfACompoundFile) {
  const TimeZone zone("Europe/Berlin");
  const testing::Table table = ReadFixtures({"document.doc", "compound.doc", "hostile-chain-loop.doc"});
  // LibreOffice's streams are small ones, in the mini stream; it writes Company, Manager and
  // Category as properties of its own, which are not read.
  testing::ExpectMediaColumns(table, "document.doc",
                              {{L"Title", L"Quarterly report"},
                               {L"Subject", L"Sales"},
                               {L"Authors", L"Ann Author"},
                               {L"Tags", L"sales, 2019"},
                               {L"Comments", L"Draft for review"},
                               {L"Content created", L"2019-07-14 17:30"},
                               {L"Date last saved", L"2019-08-01 11:05"},
                               {L"Last printed", L"2019-08-02 12:00"},
                               {L"Last saved by", L"Bob Editor"},
                               {L"Revision number", L"7"},
                               {L"Total editing time", L"01:02:03"}});
  // Office's: Windows-1252 byte strings, a UTF-16 one, counts, a zero date that is none. A file
  // whose chains loop on their first sectors is read as far as they go.
  const Row office = {{L"Title", L"Caf\u00E9 \u20AC menu"},
                      {L"Subject", L"Prices"},
                      {L"Authors", L"Ann; Bob"},
                      {L"Tags", L"food; drink"},
                      {L"Categories", L"Reports"},
                      {L"Comments", L"Spring"},
                      {L"Company", L"Example Ltd"},
                      {L"Manager", L"Dan Chief"},
                      {L"Program name", L"Microsoft Office Word"},
                      {L"Pages", L"12"},
                      {L"Word count", L"3456"},
                      {L"Character count", L"20000"},
                      {L"Content created", L"2019-07-14 17:30"},
                      {L"Date last saved", L"2019-08-01 11:05"},
                      {L"Last saved by", L"Carol"},
                      {L"Revision number", L"12"},
                      {L"Total editing time", L"01:02:03"},
                      {L"Template", L"Normal.dotm"}};
  testing::ExpectMediaColumns(table, "compound.doc", office);
  testing::ExpectMediaColumns(table, "hostile-chain-loop.doc", office);
}

TEST(DocumentColumns, ReadAnOfficeOpenXmlNameThatHoldsACompoundFileAsOne) {
  // An Office file encrypted with a password is a compound file named as the document.
  const testing::TempFolder temp;
  fs::copy_file(testing::MediaFixture("compound.doc"), temp / "locked.docx");
  EXPECT_EQ(testing::ReadTable(temp.path()).rows.at("locked.docx").at(L"Company"), L"Example Ltd");
}

TEST(DocumentColumns, TakeAPdfsXmpOnlyWhereItsInfoDictionaryIsEmpty) {
  const TimeZone zone("Europe/Berlin");
  const testing::Table table = ReadFixtures({"pdf-info-and-xmp.pdf", "pdf-xmp-only.pdf"});
  // Info's title and creator win over XMP's title and producer; the authors only XMP states.
  testing::ExpectMediaColumns(table, "pdf-info-and-xmp.pdf",
                              {{L"Title", L"Info title"},
                               {L"Authors", L"Xavier; Yvonne"},
                               {L"Program name", L"Info Creator"},
                               {L"Pages", L"1"},
                               {L"Content created", L"2019-07-14 17:30"}});
  testing::ExpectMediaColumns(table, "pdf-xmp-only.pdf",
                              {{L"Title", L"Caf\u00E9 notes"},
                               {L"Tags", L"menus; prices"},
                               {L"Copyright", L"CC BY"},
                               {L"Program name", L"Hand"},
                               {L"Pages", L"1"},
                               {L"Content created", L"2020-03-01 13:00"}});
}

TEST(DocumentColumns, ReadOnlyTheSoundPartsOfHostileArchives) {
  const testing::Table table =
      ReadFixtures({"hostile-entity-bomb.docx", "hostile-huge-part.docx", "hostile-lying-size.docx",
                    "hostile-entry-count.docx", "hostile-not-a-zip.docx", "hostile-encrypted-part.docx"});
  // Each archive's app.xml is sound; its core.xml expands entities, inflates past 1 MiB (also
  // where its size is stated as 600 bytes) or is encrypted, and is not read.
  for (const char* name : {"hostile-entity-bomb.docx", "hostile-huge-part.docx", "hostile-lying-size.docx"})
    testing::ExpectMediaColumns(table, name, {{L"Pages", L"3"}});
  testing::ExpectMediaColumns(table, "hostile-encrypted-part.docx",
                              {{L"Company", L"Example Ltd"},
                               {L"Manager", L"Carol Chief"},
                               {L"Program name", kLibreOffice},
                               {L"Total editing time", L"01:02:00"}});
  // An archive that claims more entries than any document has, and one that is none.
  testing::ExpectMediaColumns(table, "hostile-entry-count.docx", {});
  testing::ExpectMediaColumns(table, "hostile-not-a-zip.docx", {});
}

TEST(DocumentColumns, StayEmptyForAPdfLockedByAPasswordOrWithoutAHeader) {
  const testing::Table table = ReadFixtures({"document-encrypted.pdf", "hostile-not-a-pdf.pdf"});
  testing::ExpectMediaColumns(table, "document-encrypted.pdf", {});
  testing::ExpectMediaColumns(table, "hostile-not-a-pdf.pdf", {});
}

TEST(DocumentReaders, AreStartedOnlyWhenAFolderHoldsADocument) {
  const testing::TempFolder temp;
  temp.AddFile("notes.txt", "text");
  fs::create_directory(temp / "reports.docx");  // a folder, named like a document
  temp.AddFile("empty.odt", "");
  fs::create_symlink("missing.pdf", temp / "dangling.pdf");

  SetReaderProgramsForTesting(ReaderPool::Programs{{"document", ReaderPrograms()["document"]}});
  const int before = ReadersStarted();
  testing::ReadTable(temp.path());
  EXPECT_EQ(ReadersStarted(), before);

  fs::copy_file(testing::MediaFixture("document.odt"), temp / "a.odt");
  const testing::Table table = testing::ReadTable(temp.path());
  SetReaderProgramsForTesting(std::nullopt);
  EXPECT_EQ(ReadersStarted(), before + 1);
  EXPECT_EQ(table.rows.at("a.odt").at(L"Title"), L"Quarterly report");
}

TEST(DocumentValues, ReadTheDatesThatDocumentsState) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const Case w3c[] = {
      {"2019-07-14T15:30:45Z", 1563118245},
      {"2019-07-14T15:30:45.123456789", 1563118245},  // no zone: UTC
      {"2019-07-14T17:30:45+02:00", 1563118245},
      {"2019-07-14T10:30:45-05:00", 1563118245},
      {"2019-07-14T15:30Z", 1563118200},
      {"2019-07-14", 1563062400},
      {"2019-07", 1561939200},
      {"2019", 1546300800},
      {"1601-01-01T00:00:00Z", -11644473600},
      {"0000-01-01", std::nullopt},
      {"2019-13-01", std::nullopt},
      {"2019-07-14T25:00Z", std::nullopt},
      {"2019-07-14T15:30:45+0x:00", std::nullopt},
      {"2019-07-14 15:30:45", std::nullopt},
      {"", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const Case& c : w3c) EXPECT_EQ(ParseW3cDate(c.text), c.seconds) << c.text;
  const Case pdf[] = {
      {"D:20190714153045Z", 1563118245},
      {"D:20190714173045+02'00'", 1563118245},
      {"D:20190714173045+02'00", 1563118245},
      {"D:20190714103045-05'00'", 1563118245},
      {"20190714153045", 1563118245},
      {"D:2019", 1546300800},
      {"D:201907141530", 1563118200},
      {"D:20190714153045Z'", 1563118245},
      {"D:20190714153045Z00'00'", 1563118245},
      {"D:19990231", std::nullopt},
      {"D:", std::nullopt},
  };
  for (const Case& c : pdf) EXPECT_EQ(ParsePdfDate(c.text), c.seconds) << c.text;
  EXPECT_EQ(SecondsOfFileTime(0), std::nullopt);
  EXPECT_EQ(SecondsOfFileTime(116444736000000000), 0);
  EXPECT_EQ(SecondsOfFileTime(~std::uint64_t{0}), std::nullopt);
}

TEST(DocumentValues, ReadDurationsAndKeywordLists) {
  const std::pair<const char*, std::int64_t> durations[] = {
      {"PT1H2M3S", 3723000},
      {"PT0S", 0},
      {"P1DT0H0M0.5S", 86400500},
      {"PT90M", 5400000},
      {"PT1H", 3600000},
      {"P1M", 0},
      {"PT", 0},
      {"1H", 0},
      {"PT1X", 0},
      {"PT99999999999999999H", 0},
  };
  for (const auto& [text, milliseconds] : durations) EXPECT_EQ(ParseIsoDuration(text), milliseconds) << text;
  EXPECT_EQ(SplitKeywords(L" sea ; sky;; sand,dune ;"),
            (std::vector<std::wstring_view>{L"sea", L"sky", L"sand,dune"}));
  EXPECT_TRUE(SplitKeywords(L" ; ").empty());
}

}  // namespace
}  // namespace foldercsv
