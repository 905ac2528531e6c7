#include "app/program_windows.h"

#include "app/about_box.h"
#include "app/main_window.h"
#include "core/form1.h"
#include "records/list_window.h"
#include "settings/setting_dialog.h"
#include "viewer/edit_point.h"

ProgramWindows::ProgramWindows(TForm1& form)
{
    // The main form comes first: the list windows load the day's logs through it.
    window_ = std::make_unique<MainWindow>(form);
    form.FormCreate();
    setting_ = std::make_unique<TSetting>(form, window_.get());
    form.LoadListLogs();
    variablesList_ = std::make_unique<ListWindow>(form.VariablesList, ListWindowLayout::variables(), window_.get());
    about_ = std::make_unique<TAboutBox>(window_.get());
    computedList_ = std::make_unique<ListWindow>(form.ComputedList, ListWindowLayout::computed(), window_.get());
    listEnergy_ = std::make_unique<ListWindow>(form.ListEnergy, ListWindowLayout::energy(), window_.get());
    editPoint_ = std::make_unique<TEditPoint>(window_.get());
    window_->setWindows(setting_.get(), variablesList_.get(), computedList_.get(), listEnergy_.get(), about_.get());
}

ProgramWindows::~ProgramWindows()
{
    // Children first: each leaves its owner as it goes, so nothing is deleted twice.
    editPoint_.reset();
    listEnergy_.reset();
    computedList_.reset();
    about_.reset();
    variablesList_.reset();
    setting_.reset();
    window_.reset();
}
