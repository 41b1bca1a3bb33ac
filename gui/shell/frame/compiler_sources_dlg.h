// "Compiler Sources": the project's C sources in two lists, those a C
// target compiles and the others; OK gives the target the right list.
#pragma once

#include <QDialog>

#include <vector>

class CCompilerSettings;
class CProject;
class CSourceFile;
class QListWidget;
class QPushButton;

class CCompilerSources : public QDialog {
public:
    CCompilerSources(const CProject& project, CCompilerSettings& settings, QWidget* parent = nullptr);

    QListWidget* Unselected() const { return left_; }
    QListWidget* Selected() const { return right_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* RemoveButton() const { return remove_; }
    // The sources in a list, in its order.
    std::vector<CSourceFile*> SourcesOf(QListWidget* list) const;
    void accept() override;

private:
    void Move(QListWidget* from, QListWidget* to);

    CCompilerSettings& settings_;
    QListWidget* left_;
    QListWidget* right_;
    QPushButton* add_;
    QPushButton* remove_;
};
