/*
 * Builds the launcher's window and keeps it in step with the server watcher. The constructor
 * assembles header, cards and button row, then `bind` subscribes to the watcher's properties and
 * applies their current values through the same `show...` methods that later changes use. Clicks
 * leave through the action callbacks, except Restart, which calls the watcher directly. The
 * watcher is held by reference and must outlive the window, because the destructor still
 * unsubscribes from it.
 */
#include "launcher/ui/main_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "launcher/server_watcher.h"
#include "launcher/ui/theme.h"

namespace tavo::launcher::ui {
namespace {

constexpr const char* kFaqPath = "/misc/troubleshooting.html";
constexpr const char* kFaqAnchor = "i-can-t-access-tavosuite-in-my-browser-your-connection-is-not-private";

// The returned frame has no parent yet; it is owned by nobody until the caller puts it into a
// layout whose widget belongs to the window.
QFrame* card(const char* objectName) {
  auto* frame = new QFrame;
  frame->setObjectName(objectName);
  addStyleClass(frame, "card");
  return frame;
}

// The label does not open links itself: external opening stays off, so a click only emits
// `linkActivated` with the `href` and the caller decides what to open. An empty text is allowed
// for a link whose address is filled in later.
QLabel* linkLabel(const char* objectName, const QString& text) {
  auto* label = new QLabel(linkMarkup(text));
  label->setObjectName(objectName);
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

}  // namespace

// The one argument fills both the `href` and the visible text, so what `linkActivated` reports is
// what the user sees. Escaping covers quotes as well as angle brackets, which keeps the text from
// ending the attribute early.
QString linkMarkup(const QString& text) {
  return QString("<a href=\"%1\" style=\"color:#9db1ff; text-decoration:none\">%1</a>").arg(text.toHtmlEscaped());
}

QLabel* MainWindow::createCogIcon() {
  auto* label = new QLabel(QString::fromUtf8("\u2699"));
  addStyleClass(label, "icon-glyph");
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// `openWebpage` and `openLogFolder` are called without a check, so the creator has to set them;
// `openSettings` and `closeRequested` may be empty. The addresses are copied because
// `showHttpsPort` needs them again at each port change.
MainWindow::MainWindow(ServerWatcher& watcher, MainWindowActions actions,
                       std::optional<std::filesystem::path> logFolder, const std::vector<std::string>& localAddresses,
                       const std::string& docsSite)
    : watcher_(watcher), actions_(std::move(actions)), localAddresses_(localAddresses) {
  setObjectName("mainWindow");
  setWindowTitle("TavoSuite");
  // A QWidget subclass does not paint a style sheet's background by itself; this attribute makes
  // it do so.
  setAttribute(Qt::WA_StyledBackground);
  addStyleClass(this, "container");
  auto sheet = loadStyleSheet(core::Logger("launcher.GUI"));
  // An empty sheet is not applied, so the window then simply keeps the look it already has.
  if (!sheet.isEmpty()) setStyleSheet(sheet);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 16);
  root->setSpacing(12);
  root->addWidget(buildHeader());
  // The stretch of 1 gives the cards all the height that header and button row leave over.
  root->addWidget(buildCards(localAddresses, docsSite), 1);
  root->addWidget(buildButtonRow(std::move(logFolder)));
  setFixedSize(kWidth, kHeight);
  // Has to stay last: it calls the `show...` methods at once, and they dereference the cards,
  // links and buttons created above.
  bind();
}

// The subscribed callbacks capture `this`, so they are removed before the child widgets go.
// Otherwise the next change in the watcher, which lives on, would write to deleted labels.
MainWindow::~MainWindow() {
  for (auto& unbind : unbind_) unbind();
}

QWidget* MainWindow::buildHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);
  // Must precede the pixmap, since a `:/` path resolves only when its resource is registered.
  ensureResources();
  QPixmap logoImage(":/logo.png");
  auto* logo = new QLabel;
  logo->setObjectName("logo");
  logo->setPixmap(logoImage.scaledToWidth(240, Qt::SmoothTransformation));
  auto* settings = new QPushButton;
  settings->setObjectName("settingsButton");
  addStyleClass(settings, "icon-button");
  addStyleClass(settings, "settings-button");
  settings->setFocusPolicy(Qt::NoFocus);
  settings->setToolTip("Settings");
  auto* glyphLayout = new QHBoxLayout(settings);
  glyphLayout->setContentsMargins(0, 0, 0, 0);
  auto* glyph = createCogIcon();
  // The glyph lies on top of the button and would otherwise take the mouse events, so that clicks
  // on the cog never reached the button.
  glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
  glyphLayout->addWidget(glyph);
  connect(settings, &QPushButton::clicked, this, [this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  row->addSpacing(36);  // balances the cog, so the logo sits in the middle
  row->addStretch(1);
  row->addWidget(logo);
  row->addStretch(1);
  row->addWidget(settings, 0, Qt::AlignTop);
  return header;
}

// Address and certificate cards are created here but shown or hidden by `showRunning`. When they
// do not fit into the fixed window height, the area scrolls vertically.
QWidget* MainWindow::buildCards(const std::vector<std::string>& localAddresses, const std::string& docsSite) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName("cardScroll");
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  status_ = new QLabel;
  status_->setObjectName("statusCard");
  status_->setWordWrap(true);
  // Status texts come from the watcher and are shown literally, so a `<` in a message is not taken
  // for markup.
  status_->setTextFormat(Qt::PlainText);
  addStyleClass(status_, "card");
  addStyleClass(status_, "status-card");
  addStyleClass(status_, "text-flow");
  // Keeps the card from growing beyond its text; spare height goes to the stretch at the end of
  // the column.
  status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  column->addWidget(status_);

  addressCard_ = card("addressCard");
  auto* addresses = new QVBoxLayout(addressCard_);
  addresses->setContentsMargins(14, 14, 14, 14);
  addresses->setSpacing(0);
  addresses->addWidget(new QLabel("The web GUI is available at:"));
  frontendLink_ = linkLabel("frontendLink", QString::fromStdString(watcher_.getFrontendUrl()));
  // The URL is read from the watcher at the click, not captured now, because it changes with the
  // port.
  connect(frontendLink_, &QLabel::linkActivated, this,
          [this] { actions_.openWebpage(QString::fromStdString(watcher_.getFrontendUrl())); });
  addresses->addWidget(frontendLink_);
  for (std::size_t i = 0; i < localAddresses.size(); ++i) {
    auto name = "localLink" + std::to_string(i);
    // Created without text, as the port may still change; `showHttpsPort` writes the address, for
    // the first time from `bind`.
    auto* link = linkLabel(name.c_str(), {});
    connect(link, &QLabel::linkActivated, this, [this](const QString& shown) { actions_.openWebpage(shown); });
    // The position in `localLinks_` must equal the position in `localAddresses_`, because
    // `showHttpsPort` pairs the two by index.
    localLinks_.push_back(link);
    addresses->addWidget(link);
  }
  column->addWidget(addressCard_);

  certificateCard_ = card("certificateCard");
  auto* certificate = new QVBoxLayout(certificateCard_);
  certificate->setContentsMargins(14, 14, 14, 14);
  certificate->setSpacing(6);
  auto* note = new QLabel(
      "You might encounter a warning about an invalid certificate. This is safe to ignore since you are connecting "
      "to localhost. See our FAQ for a detailed explanation.");
  note->setObjectName("certificateNote");
  note->setWordWrap(true);
  certificate->addWidget(note);
  // The `href` here is only a placeholder that makes the text clickable; the handler below ignores
  // it and opens the captured address.
  auto* faq = new QLabel(QString("<a href=\"faq\" style=\"color:#9db1ff; text-decoration:none\">Read the FAQ</a>"));
  faq->setObjectName("faqLink");
  faq->setCursor(Qt::PointingHandCursor);
  auto faqAddress = QString::fromStdString(docsSite) + kFaqPath + "#" + kFaqAnchor;
  connect(faq, &QLabel::linkActivated, this, [this, faqAddress] { actions_.openWebpage(faqAddress); });
  certificate->addWidget(faq);
  column->addWidget(certificateCard_);
  column->addStretch(1);

  scroll->setWidget(content);
  return scroll;
}

// An empty `logFolder` leaves Open Logs visible but disabled and unconnected. Otherwise the
// handler keeps its own copy of the folder, so a folder configured later takes effect only in a
// newly built window.
QWidget* MainWindow::buildButtonRow(std::optional<std::filesystem::path> logFolder) {
  auto* row = card("buttonRow");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  auto makeButton = [](const char* text, const char* name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setMinimumHeight(46);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
  };
  launchGui_ = makeButton("Launch GUI", "launchGuiButton");
  restart_ = makeButton("Restart", "restartButton");
  openLogs_ = makeButton("Open Logs", "openLogsButton");
  addStyleClass(launchGui_, "primary");
  addStyleClass(restart_, "primary");
  connect(launchGui_, &QPushButton::clicked, this,
          [this] { actions_.openWebpage(QString::fromStdString(watcher_.getFrontendUrl())); });
  connect(restart_, &QPushButton::clicked, this, [this] { watcher_.restartAfterCrash(); });
  if (logFolder) {
    connect(openLogs_, &QPushButton::clicked, this, [this, folder = *logFolder] { actions_.openLogFolder(folder); });
  } else {
    openLogs_->setEnabled(false);
  }
  // Launch GUI and Restart share one place; Open Logs is about a third of the row, as in 244 : 132.
  layout->addWidget(launchGui_, 244);
  // Both buttons have the same stretch, and hidden widgets take no room in a layout, so swapping
  // them leaves Open Logs where it is.
  layout->addWidget(restart_, 244);
  layout->addWidget(openLogs_, 132);
  return row;
}

// Every subscription made here needs its counterpart in `unbind_`, or its callback would outlive
// the window. The callbacks touch widgets directly and therefore have to arrive on the GUI thread.
void MainWindow::bind() {
  status_->setText(QString::fromStdString(watcher_.statusProperty().get()));
  auto statusId = watcher_.statusProperty().subscribe(
      [this](const std::string&, const std::string& text) { status_->setText(QString::fromStdString(text)); });
  auto runningId = watcher_.runningProperty().subscribe([this](bool, bool running) { showRunning(running); });
  auto errorId = watcher_.errorProperty().subscribe([this](bool, bool error) { showError(error); });
  auto restartId =
      watcher_.restartRequiredProperty().subscribe([this](bool, bool required) { showRestartRequired(required); });
  auto portId = watcher_.actualHttpsPortProperty().subscribe([this](int, int port) { showHttpsPort(port); });
  auto urlId = watcher_.frontendUrlProperty().subscribe([this](const std::string&, const std::string& url) {
    frontendLink_->setText(linkMarkup(QString::fromStdString(url)));
  });
  unbind_ = {[this, statusId] { watcher_.statusProperty().unsubscribe(statusId); },
             [this, runningId] { watcher_.runningProperty().unsubscribe(runningId); },
             [this, errorId] { watcher_.errorProperty().unsubscribe(errorId); },
             [this, restartId] { watcher_.restartRequiredProperty().unsubscribe(restartId); },
             [this, portId] { watcher_.actualHttpsPortProperty().unsubscribe(portId); },
             [this, urlId] { watcher_.frontendUrlProperty().unsubscribe(urlId); }};
  // Subscribing alone shows nothing until a property changes, so the current values are applied
  // once by hand. This also gives the local links their first text and hides the cards while the
  // server is not running.
  showRunning(watcher_.runningProperty().get());
  showError(watcher_.errorProperty().get());
  showRestartRequired(watcher_.restartRequiredProperty().get());
  showHttpsPort(watcher_.actualHttpsPortProperty().get());
}

// Sets only whether Launch GUI is enabled; whether it is visible belongs to `showRestartRequired`.
// The two can thus arrive in either order without undoing each other.
void MainWindow::showRunning(bool running) {
  addressCard_->setVisible(running);
  certificateCard_->setVisible(running);
  launchGui_->setEnabled(running);
}

// The state is a style property the sheet can select on, so the same label changes its look
// without being rebuilt.
void MainWindow::showError(bool error) {
  setStyleState(status_, "state", error ? "error" : "ok");
}

// Exactly one of the two buttons is visible at a time.
void MainWindow::showRestartRequired(bool required) {
  launchGui_->setVisible(!required);
  restart_->setVisible(required);
}

void MainWindow::showHttpsPort(int port) {
  for (std::size_t i = 0; i < localLinks_.size(); ++i) {
    auto address = "https://" + localAddresses_[i] + ":" + std::to_string(port);
    localLinks_[i]->setText(linkMarkup(QString::fromStdString(address)));
  }
}

// Ignoring the event keeps the window open until the application object ends the event loop.
// Ending it must therefore not depend on this window agreeing to close, which is why the default
// is `exit` and not a quit that asks the windows first.
void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (actions_.closeRequested) actions_.closeRequested();
}

}  // namespace tavo::launcher::ui
