#pragma once

#include "ooxml/HyperlinkStyle.h"
#include "ooxml/SharedStrings.h"
#include "ooxml/Styles.h"
#include "ooxml/WorksheetPart.h"
#include "package/ContentTypes.h"
#include "package/Relationships.h"
#include "package/ZipPackage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ooxml {

// An opened package: the file's bytes, the parts every sheet needs, and the worksheets.
class WorkbookImpl {
  public:
    // yield lets the caller's events run during long work (it may be empty).
    WorkbookImpl(std::shared_ptr<const std::string> fileBytes, std::function<void()> yield);

    std::size_t worksheetCount() const { return m_worksheets.size(); }
    Worksheet& worksheet(std::size_t index);
    const std::vector<std::string>& notes() const { return m_notes; }
    const std::function<void()>& yieldHook() const { return m_context.yield; }
    workbook::PendingCommit saveLater(const std::string& path);

  private:
    void loadWorkbook(const std::string& workbookPart);
    // The editor of the styles part (Excel's default one when the workbook has none); nullptr when
    // the part cannot be edited and required is false.
    HyperlinkStyleEditor* styleEditor(bool required);

    package::ZipPackage m_package;
    std::optional<package::ContentTypes> m_contentTypes;
    std::string m_workbookPart;
    std::string m_workbookRelationshipsPart;
    const SharedStrings& sharedStrings();

    // Let go by the save (destroyed, so that the store's buffer goes too); a later visit reads them again.
    std::optional<SharedStrings> m_sharedStrings;
    std::optional<std::size_t> m_sharedStringsEntry;
    std::optional<Styles> m_styles;
    WorkbookContext m_context;
    std::vector<std::unique_ptr<WorksheetPart>> m_worksheets;
    std::vector<std::string> m_notes;
    std::optional<Styles> m_createdStyles;
    std::unique_ptr<HyperlinkStyleEditor> m_styleEditor;
    workbook::Background m_background; // last, so its helpers stop before anything they use goes away
};

} // namespace ooxml
