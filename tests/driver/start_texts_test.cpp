/*
 * Pins the start-up texts word for word, line breaks included, and the reduction of text for a
 * locale without UTF-8. The functions under test return strings, so each case compares a whole
 * text without starting the program.
 */
#include "driver/start_texts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace kandrel {
namespace {

TEST(StartTexts, HelpNamesTheCallTheSettingsAndTheReadme) {
  // The settings path follows from the folder passed in, the README path from the source folder
  // compiled in as a string literal.
  EXPECT_EQ(HelpText("/home/me/kandrel"),
            "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n\n"
            "Aufruf: kandrel QUELLNACHRICHT\n"
            "Einstellungen: /home/me/kandrel/KANDREL.INI\n"
            "Anleitung: " KANDREL_SOURCE_DIR "/README.md\n");
  EXPECT_EQ(VersionText(),
            "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n"
            "Version 2.21\n");
}

// Each start error is one line: the cause, then what to do.
TEST(StartTexts, StartErrorsSayCauseAndNextStep) {
  // The cause goes in without a final period; the text adds it. An argument count of 0 has its own
  // wording, while 3 appears as a number.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {DrivesProblemText("KANDREL_DRIVES-Eintrag \"E=/x\": Ordner nicht gefunden"),
       "kandrel: KANDREL_DRIVES-Eintrag \"E=/x\": Ordner nicht gefunden. KANDREL_DRIVES "
       "berichtigen (BUCHSTABE=ORDNER, Paare durch \";\" getrennt) oder mit \"unset "
       "KANDREL_DRIVES\" entfernen.\n"},
      {ProgramOnNoDriveText("/opt/k"),
       "kandrel: kein Laufwerk in KANDREL_DRIVES enth\xc3\xa4lt den Ordner des Programms /opt/k, "
       "also auch nicht seine KANDREL.INI. Ein Laufwerk eintragen, das diesen Ordner "
       "enth\xc3\xa4lt.\n"},
      {ArgumentsProblemText(0),
       "kandrel: keine Quellnachricht angegeben. Aufruf: kandrel QUELLNACHRICHT (mehr mit "
       "kandrel --help).\n"},
      {ArgumentsProblemText(3),
       "kandrel: 3 Argumente statt einer Quellnachricht. Aufruf: kandrel QUELLNACHRICHT (mehr "
       "mit kandrel --help).\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(StartTexts, InLocaleKeepsUtf8OrFallsBackToPlainLetters) {
  // Two bytes for ä, three for the euro sign, then 0xFF, which no UTF-8 text contains.
  const std::string text = "enth\xc3\xa4lt \xe2\x82\xac \xff!";
  // With true even the invalid byte passes through unchanged.
  EXPECT_EQ(InLocale(text, true), text);
  std::setlocale(LC_CTYPE, "C");
  // One replacement per character, not per byte: the euro sign's three bytes give a single
  // question mark.
  EXPECT_EQ(InLocale(text, false), "enthalt ? ?!");
}

}  // namespace
}  // namespace kandrel
