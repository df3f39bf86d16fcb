#pragma once

#include "app/editors/Binding.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tactivo {

class FormSegmentedControl;

// The program's alternate icon name ("HD-Icon" or none). The desktop has no
// alternate home-screen icons, so the name lives in a record of its own and
// sets the window icon.
class AlternateIconStore {
public:
    virtual ~AlternateIconStore();
    virtual std::optional<std::string> alternateIconName() const = 0;
    virtual void setAlternateIconName(const std::optional<std::string>& name) = 0;
};

// A one-line file (absent: the primary icon); setting it also sets the
// application's window icon.
class FileAlternateIconStore : public AlternateIconStore {
public:
    explicit FileAlternateIconStore(std::filesystem::path file);
    // <config home>/tactivo/alternate-icon
    static std::shared_ptr<FileAlternateIconStore> standard();

    std::optional<std::string> alternateIconName() const override;
    void setAlternateIconName(const std::optional<std::string>& name) override;

    // Sets the window icon from the recorded name.
    void applyWindowIcon() const;

private:
    std::filesystem::path file_;
};

namespace appIcon {

inline constexpr const char* alternateName = "HD-Icon";

// 1 while any alternate name is set; setting asks the store only when the
// choice differs from what is in force.
Binding<std::int64_t> selectionBinding(std::shared_ptr<AlternateIconStore> store);

// The program's icon drawings: the primary one and the alternate "HD-Icon".
QPixmap drawing(bool alternate, int side);
QIcon windowIcon(const std::optional<std::string>& name);

} // namespace appIcon

// The "App Icon" section's content: both previews over the Default / Vintage
// HD choice.
class AppIconSection : public QWidget {
public:
    explicit AppIconSection(std::shared_ptr<AlternateIconStore> store, QWidget* parent = nullptr);

    void apply();
    FormSegmentedControl* picker() const { return picker_; }

private:
    std::shared_ptr<AlternateIconStore> store_;
    FormSegmentedControl* picker_;
};

} // namespace tactivo
