#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDate>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "app/video_snapshot_source.h"
#include "auth/credentials.h"
#include "engines/video_intelligence_engine.h"
#include "model/youtube_records.h"
#include "presenters/history_view_model.h"
#include "presenters/video_intelligence_view_model.h"
#include "ui/tabs/snapshot_loads.h"

class QFrame;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QVBoxLayout;

namespace kavro::ui {

class ScrollAwayHeader;
class ThumbnailStore;
class VideoCardModel;
class VideoGridView;

inline constexpr const char* VIDEO_LOGGER = "kavro.video";
inline constexpr const char* THUMBNAIL_USER_AGENT = "ProjectKavro/1.0";
inline constexpr int CARD_WIDTH = 270;
inline constexpr int CARD_HEIGHT = 320;
inline constexpr int THUMB_WIDTH = 224;
inline constexpr int THUMB_HEIGHT = 126;

// 6 columns from 2480 px, 5 from 2150, 4 from 1110, 3 from 840, else 2; a width of 0 counts as 1280.
int column_count_for_width(int width);

// Whether the cards take their compact height, given the height the grid has once the header
// above it is scrolled away: compact when two rows of full cards would not fit.
bool compact_cards_for_room(int room);

// What the detail fetch hands back to the view.
struct VideoAnalyticsResult
{
    std::string video_id;
    std::vector<model::VideoDayRow> stats;  // the 28 rows of the window, oldest first
};

// The detail job: the video's 28 days of analytics, stored in the per-video cache before
// they are returned. Throws what the API client or the store throws.
VideoAnalyticsResult fetch_video_analytics(auth::Credentials& credentials, const std::string& video_id);

// Whether a video's cached days end on `window_end` (today's analytics window): a cache saved
// on an earlier day would show the newest days of today's window as zeros.
bool video_days_end_on(const std::vector<model::VideoDayRow>& rows, const QDate& window_end);

// The Video Intelligence view: the list of recent uploads as a grid of scored cards with a
// summary strip and a load-more footer, and in the same place the detail of one video. Above
// a few hundred uploads the cache is read and scored in a job while the view shows that it
// is loading.
class VideoIntelligenceTab final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int LAG_DAYS = 3;
    using LoadMoreCallback = std::function<void()>;

    // Loads nothing; the main window calls load_videos(). The callback may be empty. With
    // `snapshots` the view reads the recent-videos cache and its video snapshot from it, and
    // its owner invalidates it whenever the cache may have changed; without, every
    // load_videos() reads afresh.
    VideoIntelligenceTab(std::shared_ptr<auth::Credentials> creds, LoadMoreCallback on_load_more_clicked,
                         std::shared_ptr<app::VideoSnapshotSource> snapshots = nullptr, QWidget* parent = nullptr);
    ~VideoIntelligenceTab() override;

    // Fills the list from the recent-videos cache (the detail, if open, stays). A list that
    // only grew at its end keeps its cards and gains the new ones.
    void load_videos();
    void set_load_more_loading();
    // Re-derives the footer from the cache.
    void set_load_more_idle();
    // A failed load-more, in the footer beside the button, until the next try or reload.
    void show_load_more_error(const QString& message);
    void show_video_details(const std::string& video_id);
    void back_to_list();
    void rearrange_grid();

    void render_video_analytics(const std::string& video_id, const std::vector<model::VideoDayRow>& stats_28d);
    void render_video_error(const QString& message);

    // Read by the main window and the tests.
    const std::optional<std::string>& current_video_id() const { return m_current_video_id; }
    // The columns drawn: those the width asks for, or fewer when the grid cannot hold them.
    int column_count() const;
    int card_count() const;
    // The card of a row as shown; `row` must be below card_count().
    presenters::VideoCardText card(int row) const;
    VideoCardModel* card_model() const { return m_model; }
    VideoGridView* card_view() const { return m_view; }
    ThumbnailStore* thumbnails() const { return m_thumbnails; }
    // Whether a job is reading the videos for the list.
    bool is_loading() const { return m_snapshots.loading(); }
    QLabel* loading_label() const { return m_loading_label; }
    QWidget* summary_container() const { return m_summary_container; }
    // The title and the summary, which scroll away above the cards.
    ScrollAwayHeader* header() const { return m_header; }
    QWidget* footer() const { return m_footer; }
    QLabel* count_label() const { return m_count_label; }
    QPushButton* load_more_button() const { return m_load_more_button; }
    QLabel* load_more_error_label() const { return m_load_more_error; }
    QWidget* detail_area() const { return m_detail_area; }
    // The note shown in the Growth card's place while its reading runs; none otherwise.
    QLabel* growth_reading_label() const { return m_growth_place; }
    // The detail's Back button now; none while the list is shown.
    QPushButton* back_button() const { return m_back_button; }
    QLabel* empty_state_label() const { return m_empty_label; }
    QNetworkAccessManager* network_manager() const { return m_network; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_list_page(QVBoxLayout* root);
    void add_title_and_summary(QVBoxLayout* root);
    void add_state_notes(QVBoxLayout* root);
    void add_card_grid(QVBoxLayout* root);
    void add_footer(QVBoxLayout* root);
    void build_detail_page(QVBoxLayout* root);
    void update_column_count();
    void update_card_height();
    void update_footer(const presenters::FooterText& footer);
    void render_summary_area(const engines::VideoIntelligenceSnapshot& snapshot);
    void apply_reading(const app::VideoReading& reading);
    void show_loading_state();
    void show_list_parts();
    void request_visible_thumbnails();
    void open_card(int row);
    void handle_load_more_clicked();
    void add_detail_top_row(int spacing);
    void render_video_detail_summary(const presenters::VideoDetailText& detail);
    void start_growth_reading(const std::string& video_id);
    void add_growth_place();
    void apply_growth(std::uint64_t opening, const std::string& video_id, const presenters::GrowthView& view);
    bool in_detail_mode() const;

    std::shared_ptr<auth::Credentials> m_creds;
    LoadMoreCallback m_on_load_more_clicked;
    QNetworkAccessManager* m_network = nullptr;
    std::optional<std::string> m_current_video_id;
    SnapshotLoads m_snapshots;
    app::VideoReading m_reading;  // what the list and the detail show
    bool m_loaded = false;        // resizes are ignored until the first load
    std::optional<int> m_cols;

    QLabel* m_title = nullptr;
    ScrollAwayHeader* m_header = nullptr;
    QWidget* m_summary_container = nullptr;
    QVBoxLayout* m_summary_layout = nullptr;
    VideoCardModel* m_model = nullptr;
    VideoGridView* m_view = nullptr;
    ThumbnailStore* m_thumbnails = nullptr;
    QLabel* m_empty_label = nullptr;
    QLabel* m_loading_label = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_count_label = nullptr;
    QPushButton* m_load_more_button = nullptr;
    QLabel* m_load_more_error = nullptr;
    QWidget* m_detail_area = nullptr;
    QVBoxLayout* m_detail_layout = nullptr;
    QPointer<QPushButton> m_back_button;
    // Each opening of a detail (and each return to the list) counts one up, so that a Growth
    // reading finished after its detail was closed or switched, even to the same video again,
    // is dropped.
    std::uint64_t m_detail_opening = 0;
    // The open detail's Growth card once its job has read it; the detail is rebuilt when
    // today's days arrive, and the card must not wait for a second reading then.
    std::optional<presenters::GrowthView> m_growth;
    bool m_growth_failed = false;
    // The note in the Growth card's place while the reading runs.
    QPointer<QLabel> m_growth_place;
    // The card the detail was opened from, which takes the focus again on the way back.
    std::optional<int> m_opened_row;
    // Moves the focus to Back when the detail is rebuilt with the focus inside it.
    bool detail_has_focus() const;
    void focus_back_button();
};

}  // namespace kavro::ui
