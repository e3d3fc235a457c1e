// The pre-send checks: up to 22 switchable checks over a built and encoded mail, each finding one line of a
// warning list ("[警告NN] ..." or "[注意NN] ...").
#pragma once

#include <vector>

#include "platform/core/Strings.h"

class TComposeModel;

// Domains the address checks look for. A policy that changes with the carriers and list services: the
// values live here and nowhere else. An entry of one piece matches when it occurs in an address's domain
// part ("@" included), an entry of two pieces when both occur; ASCII letters match without regard to case.
struct TDomainTables {
  std::vector<std::vector<AnsiString>> Mobile;
  std::vector<std::vector<AnsiString>> MailingList;
  AnsiString CarrierDomain;  // the body-size check's carrier, "@" included
};
[[nodiscard]] const TDomainTables& DefaultDomainTables();

// The 22 switches of section Warning in run order.
[[nodiscard]] const std::vector<const char*>& WarningSwitchKeys();

// The checks over one compose model at the moment of a store: after the build and the encode.
class TWarningChecks {
public:
  explicit TWarningChecks(TComposeModel& model, const TDomainTables& tables = DefaultDomainTables());

  // Runs every check whose switch is on, in run order; returns the lines. Raises when an account value
  // that a check reads is no boolean text.
  std::vector<AnsiString> Run();

  // Predicates of the fixed lines.
  [[nodiscard]] bool HasNoTo();
  [[nodiscard]] bool HasNoSubject();
  [[nodiscard]] bool HasNoBody();
  [[nodiscard]] bool HasReplyTo();
  [[nodiscard]] bool IsSmtpAuth();
  [[nodiscard]] bool IsPopBeforeSmtp();
  [[nodiscard]] bool HasCc();
  [[nodiscard]] bool HasBcc();
  [[nodiscard]] bool HasAttachment();
  [[nodiscard]] bool IsAlreadySent();
  [[nodiscard]] bool HasInReplyTo();
  [[nodiscard]] bool HasXHeader();
  [[nodiscard]] bool HasNoSignature();

  // Checks that add their own lines.
  void CheckAttachFilesExist();
  void CheckAttachExtensions();
  void CheckAddressValidity();
  void CheckMailingListAddresses();
  void CheckAttachTotalSize();
  void CheckMobileAddresses();
  void CheckCarrierBodySize();
  void CheckRecipientCount();
  void CheckLineLength();

  std::vector<AnsiString> WarningList;

  // The domain part of an address: from its first "@" on; empty without one.
  [[nodiscard]] static AnsiString DomainPart(const AnsiString& address);
  // The risky-extension test of a path: "/", "\" and ":" end directories.
  [[nodiscard]] static bool IsRiskyExtension(const AnsiString& path);
  [[nodiscard]] static bool TableMatches(const std::vector<std::vector<AnsiString>>& table, const AnsiString& domain);

private:
  // Every recipient address of the encoded To, Cc and Bcc fields, in that order.
  [[nodiscard]] std::vector<AnsiString> RecipientAddresses();

  TComposeModel& FModel;
  const TDomainTables& FTables;
};

// Kind (0 warning, 1 notice, 2 neither), number and detail of a line, for sorting and help topics.
struct TWarningTag {
  int Kind = 2;
  int Number = 0;
};
[[nodiscard]] TWarningTag ParseWarningTag(const AnsiString& line);
// Warnings before notices, then by number, then by the rest of the text.
void SortWarningLines(std::vector<AnsiString>& lines);
// 200 + N for warning N, 300 + N otherwise (N 1-15, else 0).
[[nodiscard]] int WarningHelpTopic(const AnsiString& line);
