// Our declarations of the CLAP 1.x binary interface: the structs, function tables,
// constants and id strings that TARN's CLAP plug-ins and their test host use, and no
// more. CLAP is a plain C interface (data structs and function pointers), stable across
// 1.x; the layouts below are the natural C layouts of the listed fields, and the
// static_asserts at the end pin every size that a host and the plug-in must agree on,
// for Linux x86-64 and Windows 64- and 32-bit alike.
//
// Threads: declarations only. The thread of each call is written where it is declared:
// "main" (the host's one main thread), "audio" (the host's audio thread: one at a time
// per instance, possibly changing), "any" (thread-safe).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// Win32 is the one target here where functions may use different calling conventions. Spelling
// cdecl into every pointer type keeps the tables callable whatever default the build sets, and a
// function stored in a table must carry the same macro or its type will not match there.
#define TARN_CLAP_ABI __cdecl
#else
#define TARN_CLAP_ABI
#endif

extern "C" {

using clap_id = std::uint32_t;
// All bits set, so ordinary ids run from 0 to 0xFFFFFFFE; it stands where an id is asked for and
// there is none.
inline constexpr clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;
// Both sizes count bytes with the terminating null, so a name holds at most 255. The arrays lie
// inside structs that cross the interface: changing a size moves every field behind them.
inline constexpr std::size_t CLAP_NAME_SIZE = 256;
inline constexpr std::size_t CLAP_PATH_SIZE = 1024;

struct clap_version_t {
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};
// What a plug-in built from this header reports about itself. Raising it changes no layout below,
// but it tells the other side which revision of the interface to expect.
inline constexpr clap_version_t CLAP_VERSION{1, 2, 10};

// Declared ahead because the factory's function pointers name both types before their definitions.
struct clap_host_t;
struct clap_plugin_t;

// --- the library's entry ------------------------------------------------------------------

struct clap_plugin_entry_t {
  clap_version_t clap_version;
  // Any thread, never concurrently with another call; may be called again after deinit
  // and more than once (counted).
  bool(TARN_CLAP_ABI* init)(const char* plugin_path);
  void(TARN_CLAP_ABI* deinit)();
  // Any thread.
  const void*(TARN_CLAP_ABI* get_factory)(const char* factory_id);
};

// Ids are matched by their characters, not by address: the host and the plug-in each hold their
// own copy of the literal. The pointer that get_factory returns for this id is read as a
// clap_plugin_factory_t, with no further type check.
inline constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

struct clap_plugin_descriptor_t {
  clap_version_t clap_version;
  // The stable name of the plug-in: create_plugin selects by it, and hosts store it in projects,
  // so a changed id makes saved projects lose the plug-in.
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;  // ends with a null pointer
};

// Every function: any thread.
struct clap_plugin_factory_t {
  // Bounds the index of get_plugin_descriptor: with a count of 2, indices 0 and 1 are valid.
  std::uint32_t(TARN_CLAP_ABI* get_plugin_count)(const clap_plugin_factory_t* factory);
  const clap_plugin_descriptor_t*(TARN_CLAP_ABI* get_plugin_descriptor)(
      const clap_plugin_factory_t* factory, std::uint32_t index);
  // Only makes the object; the host must still call the plug-in's init. An unknown plugin_id gives
  // a null pointer.
  const clap_plugin_t*(TARN_CLAP_ABI* create_plugin)(const clap_plugin_factory_t* factory,
                                                     const clap_host_t* host,
                                                     const char* plugin_id);
};

// --- events ---------------------------------------------------------------------------------

inline constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// The first member of every event, so a pointer to it is also a pointer to the whole event. A
// reader checks space_id and type first and only then casts to the larger struct.
struct clap_event_header_t {
  std::uint32_t size;  // of the whole event, header included
  std::uint32_t time;  // frame offset in the block
  // The type numbers below have their meaning only in the core space, 0; another space may reuse
  // the same numbers for other events.
  std::uint16_t space_id;
  std::uint16_t type;
  std::uint32_t flags;
};

// The underlying type matches the 16-bit type field of the header. The numbers are part of the
// interface, so entries keep their values even when TARN handles only some of them.
enum : std::uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
};

enum : std::uint32_t {
  CLAP_EVENT_IS_LIVE = 1u << 0,
  CLAP_EVENT_DONT_RECORD = 1u << 1,
};

// PARAM_VALUE; PARAM_MOD has the same layout with `amount` for `value`.
struct clap_event_param_value_t {
  // With 8-byte pointers the header ends at 16, param_id at 20, and cookie aligns to 24, which
  // puts key at 40 and value at 48. With 4-byte pointers cookie follows at 20, key lands at 32,
  // and value still aligns to 8, at 40.
  clap_event_header_t header;
  clap_id param_id;
  // The pointer the plug-in gave in clap_param_info_t, handed back to save a lookup. It may be
  // null, and then param_id has to find the parameter.
  void* cookie;
  // In this and the three fields after it, -1 matches anything; an event with -1 in all four
  // addresses the parameter as a whole, not one voice.
  std::int32_t note_id;
  std::int16_t port_index;
  std::int16_t channel;
  std::int16_t key;
  // In the parameter's own units, between min_value and max_value, not scaled to 0..1.
  double value;
};

// Begin and end share this layout and are told apart only by header.type. The pair brackets a
// user's drag, so the host knows when to record automation and when to let go.
struct clap_event_param_gesture_t {
  clap_event_header_t header;
  clap_id param_id;
};

// Each HAS_ bit vouches for its fields in clap_event_transport_t; without the bit, those fields
// hold nothing to rely on.
enum : std::uint32_t {
  CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
  CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
  CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
  CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
  CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
};

struct clap_event_transport_t {
  clap_event_header_t header;
  std::uint32_t flags;
  // Position 1.5 beats is stored as 1.5 * 2^31 = 3221225472. Divide as a double, since an integer
  // shift drops the fraction of the beat.
  std::int64_t song_pos_beats;    // fixed point, 2^31 per beat
  std::int64_t song_pos_seconds;  // fixed point, 2^31 per second
  double tempo;
  // The change of tempo per sample frame, for ramps inside a block; 0 for a steady tempo.
  double tempo_inc;
  std::int64_t loop_start_beats;
  std::int64_t loop_end_beats;
  std::int64_t loop_start_seconds;
  std::int64_t loop_end_seconds;
  std::int64_t bar_start;
  std::int32_t bar_number;
  std::uint16_t tsig_num;
  std::uint16_t tsig_denom;
};

// Belongs to the host, which keeps its own state behind ctx. Events come sorted by time, so one
// forward pass can split the block at each event; neither the list nor its events may be kept
// after the call.
struct clap_input_events_t {
  void* ctx;
  std::uint32_t(TARN_CLAP_ABI* size)(const clap_input_events_t* list);
  const clap_event_header_t*(TARN_CLAP_ABI* get)(const clap_input_events_t* list,
                                                 std::uint32_t index);
};

// Events are pushed in order of time. Since the host copies them, an event may live on the
// caller's stack.
struct clap_output_events_t {
  void* ctx;
  // The host copies `header->size` bytes; false when its queue is full.
  bool(TARN_CLAP_ABI* try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// --- processing -----------------------------------------------------------------------------

struct clap_audio_buffer_t {
  // Indexed by channel, then frame. Only one of data32 and data64 is in use for a buffer, and
  // 64-bit samples come only to ports that declared support for them.
  float** data32;
  double** data64;
  std::uint32_t channel_count;
  std::uint32_t latency;
  // Bit c set means channel c holds one value through the whole block: 3 marks both channels of a
  // stereo buffer. It is a hint, and the samples must be written all the same.
  std::uint64_t constant_mask;
};

struct clap_process_t {
  // A running frame counter for the instance, negative when the host has none.
  std::int64_t steady_time;
  std::uint32_t frames_count;
  // Null when the host has no transport to report, so it is tested before any field is read.
  const clap_event_transport_t* transport;
  const clap_audio_buffer_t* audio_inputs;
  clap_audio_buffer_t* audio_outputs;
  std::uint32_t audio_inputs_count;
  std::uint32_t audio_outputs_count;
  const clap_input_events_t* in_events;
  const clap_output_events_t* out_events;
};

using clap_process_status = std::int32_t;
// Returned by process. After CLAP_PROCESS_ERROR the host discards the output; the other values
// tell it whether it may stop calling once the input falls silent.
enum : clap_process_status {
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

// --- the plug-in and the host -------------------------------------------------------------

struct clap_plugin_t {
  const clap_plugin_descriptor_t* desc;
  // The functions receive only the clap_plugin_t pointer; an implementation finds its own object
  // again through this field.
  void* plugin_data;
  bool(TARN_CLAP_ABI* init)(const clap_plugin_t* plugin);     // main
  void(TARN_CLAP_ABI* destroy)(const clap_plugin_t* plugin);  // main, inactive
  // The calls nest: init, activate, start_processing, any number of process calls,
  // stop_processing, deactivate, destroy. The sample rate and the frame limits hold until
  // deactivate, so buffers can be sized here and process need not allocate.
  bool(TARN_CLAP_ABI* activate)(const clap_plugin_t* plugin, double sample_rate,
                                std::uint32_t min_frames, std::uint32_t max_frames);  // main
  void(TARN_CLAP_ABI* deactivate)(const clap_plugin_t* plugin);        // main, active
  bool(TARN_CLAP_ABI* start_processing)(const clap_plugin_t* plugin);  // audio
  void(TARN_CLAP_ABI* stop_processing)(const clap_plugin_t* plugin);   // audio
  void(TARN_CLAP_ABI* reset)(const clap_plugin_t* plugin);             // audio
  clap_process_status(TARN_CLAP_ABI* process)(const clap_plugin_t* plugin,
                                              const clap_process_t* process);              // audio
  // Gives a pointer to the table named by id, or null when it is not supported. The table must
  // stay valid as long as the plug-in does, and the caller casts it by the id alone.
  const void*(TARN_CLAP_ABI* get_extension)(const clap_plugin_t* plugin, const char* id);  // any
  // The answer to the host's request_callback: the way for work from another thread to reach the
  // main thread.
  void(TARN_CLAP_ABI* on_main_thread)(const clap_plugin_t* plugin);                        // main
};

struct clap_host_t {
  clap_version_t clap_version;
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  // Every function: any thread.
  const void*(TARN_CLAP_ABI* get_extension)(const clap_host_t* host, const char* id);
  // Asks the host to deactivate and activate the plug-in again later. A latency change while
  // active goes this way, because clap_host_latency_t::changed is allowed only inside activate.
  void(TARN_CLAP_ABI* request_restart)(const clap_host_t* host);
  void(TARN_CLAP_ABI* request_process)(const clap_host_t* host);
  void(TARN_CLAP_ABI* request_callback)(const clap_host_t* host);
};

// --- extensions -----------------------------------------------------------------------------

inline constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
// One id names two tables: asked of the plug-in, "clap.params" gives clap_plugin_params_t; asked
// of the host, it gives clap_host_params_t. Casting to the wrong side's table calls functions with
// the wrong signature.
inline constexpr const char* CLAP_EXT_PARAMS = "clap.params";
inline constexpr const char* CLAP_EXT_STATE = "clap.state";
inline constexpr const char* CLAP_EXT_LATENCY = "clap.latency";
inline constexpr const char* CLAP_EXT_TAIL = "clap.tail";
inline constexpr const char* CLAP_EXT_GUI = "clap.gui";
inline constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";
inline constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";
inline constexpr const char* CLAP_EXT_THREAD_CHECK = "clap.thread-check";
inline constexpr const char* CLAP_EXT_LOG = "clap.log";
inline constexpr const char* CLAP_EXT_RENDER = "clap.render";
inline constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";

inline constexpr const char* CLAP_PORT_STEREO = "stereo";

enum : std::uint32_t {
  CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
  CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
  CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

struct clap_audio_port_info_t {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  std::uint32_t flags;
  std::uint32_t channel_count;
  const char* port_type;
  // The id of a port in the opposite direction that may share its buffer with this one, or
  // CLAP_INVALID_ID for none. With a pair, input and output pointers may be equal, so process must
  // read a frame before it overwrites it.
  clap_id in_place_pair;
};

// Main, while inactive.
struct clap_plugin_audio_ports_t {
  // Inputs and outputs are counted and indexed apart: index 0 exists once for each direction.
  std::uint32_t(TARN_CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
  bool(TARN_CLAP_ABI* get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input,
                           clap_audio_port_info_t* info);
};

struct clap_host_audio_ports_t {
  bool(TARN_CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, std::uint32_t flag);
  void(TARN_CLAP_ABI* rescan)(const clap_host_t* host, std::uint32_t flags);
};

// The bit numbers jump from 5 to 10 and from 10 to 15 because the interface gives the bits between
// to flags that are not declared here. Do not close the gaps.
enum : std::uint32_t {
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_PERIODIC = 1u << 1,
  CLAP_PARAM_IS_HIDDEN = 1u << 2,
  CLAP_PARAM_IS_READONLY = 1u << 3,
  CLAP_PARAM_IS_BYPASS = 1u << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_MODULATABLE = 1u << 10,
  CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
  CLAP_PARAM_IS_ENUM = 1u << 16,
};

struct clap_param_info_t {
  clap_id id;
  std::uint32_t flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  // A path with "/" between its parts, by which the host groups parameters; empty for the top
  // level.
  char module[CLAP_PATH_SIZE];
  double min_value;
  double max_value;
  double default_value;
};

struct clap_plugin_params_t {
  std::uint32_t(TARN_CLAP_ABI* count)(const clap_plugin_t* plugin);  // main
  bool(TARN_CLAP_ABI* get_info)(const clap_plugin_t* plugin, std::uint32_t index,
                                clap_param_info_t* info);  // main
  // Main thread. False for an id that the plug-in does not have.
  bool(TARN_CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id id, double* value);
  // The capacity includes the terminating null, so longer text must be cut to capacity - 1 bytes.
  bool(TARN_CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id id, double value,
                                     char* text, std::uint32_t capacity);  // main
  bool(TARN_CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id id, const char* text,
                                     double* value);  // main
  // Audio while active, main otherwise; never beside process.
  void(TARN_CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                             const clap_output_events_t* out);
};

// Says what the host must read again. CLAP_PARAM_RESCAN_ALL, for parameters added or removed, is
// allowed only while the plug-in is inactive.
enum : std::uint32_t {
  CLAP_PARAM_RESCAN_VALUES = 1u << 0,
  CLAP_PARAM_RESCAN_TEXT = 1u << 1,
  CLAP_PARAM_RESCAN_INFO = 1u << 2,
  CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

struct clap_host_params_t {
  void(TARN_CLAP_ABI* rescan)(const clap_host_t* host, std::uint32_t flags);             // main
  void(TARN_CLAP_ABI* clear)(const clap_host_t* host, clap_id id, std::uint32_t flags);  // main
  void(TARN_CLAP_ABI* request_flush)(const clap_host_t* host);  // any but audio
};

// Because a read may fall short, a loader loops: of 4096 bytes asked, 1000 may come first and 3096
// next. Only 0 means the end.
struct clap_istream_t {
  void* ctx;
  // Bytes read, 0 at the end, -1 on an error; may read fewer than asked.
  std::int64_t(TARN_CLAP_ABI* read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream_t {
  void* ctx;
  // Bytes written, -1 on an error; may write fewer than asked.
  std::int64_t(TARN_CLAP_ABI* write)(const clap_ostream_t* stream, const void* buffer,
                                     std::uint64_t size);
};

struct clap_plugin_state_t {
  bool(TARN_CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);  // main
  bool(TARN_CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);  // main
};

// For changes that the host cannot see itself, such as another loaded file; without the call it
// may close the project without offering to save.
struct clap_host_state_t {
  void(TARN_CLAP_ABI* mark_dirty)(const clap_host_t* host);  // main
};

// In sample frames, as is the tail below.
struct clap_plugin_latency_t {
  std::uint32_t(TARN_CLAP_ABI* get)(const clap_plugin_t* plugin);  // main, activating or active
};

struct clap_host_latency_t {
  void(TARN_CLAP_ABI* changed)(const clap_host_t* host);  // main, inside activate only
};

struct clap_plugin_tail_t {
  std::uint32_t(TARN_CLAP_ABI* get)(const clap_plugin_t* plugin);  // main or audio
};

struct clap_host_tail_t {
  void(TARN_CLAP_ABI* changed)(const clap_host_t* host);  // audio
};

enum : std::int32_t {
  CLAP_RENDER_REALTIME = 0,
  CLAP_RENDER_OFFLINE = 1,
};

struct clap_plugin_render_t {
  bool(TARN_CLAP_ABI* has_hard_realtime_requirement)(const clap_plugin_t* plugin);  // main
  bool(TARN_CLAP_ABI* set)(const clap_plugin_t* plugin, std::int32_t mode);         // main
};

struct clap_host_thread_check_t {
  bool(TARN_CLAP_ABI* is_main_thread)(const clap_host_t* host);   // any
  bool(TARN_CLAP_ABI* is_audio_thread)(const clap_host_t* host);  // any
};

// The last two are not higher degrees of severity but name the side that broke the interface's
// rules.
enum : std::int32_t {
  CLAP_LOG_DEBUG = 0,
  CLAP_LOG_INFO = 1,
  CLAP_LOG_WARNING = 2,
  CLAP_LOG_ERROR = 3,
  CLAP_LOG_FATAL = 4,
  CLAP_LOG_HOST_MISBEHAVING = 5,
  CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

struct clap_host_log_t {
  void(TARN_CLAP_ABI* log)(const clap_host_t* host, std::int32_t severity,
                           const char* message);  // any
};

// --- the editor -------------------------------------------------------------------------------

inline constexpr const char* CLAP_WINDOW_API_WIN32 = "win32";
inline constexpr const char* CLAP_WINDOW_API_X11 = "x11";

// The api string decides which union member is valid. unsigned long is 8 bytes on Linux x86-64 and
// 4 on Windows, never wider than a pointer, so the union keeps pointer size on each target.
struct clap_window_t {
  const char* api;
  union {
    void* cocoa;
    unsigned long x11;  // the X window id
    void* win32;        // the HWND
    void* ptr;
  };
};

struct clap_gui_resize_hints_t {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  std::uint32_t aspect_ratio_width;
  std::uint32_t aspect_ratio_height;
};

// Every function: main.
struct clap_plugin_gui_t {
  // The host asks this first, then calls create with the same api and is_floating. An embedded
  // window next gets set_parent, a floating one set_transient and suggest_title; show comes after
  // that, and destroy frees what create made.
  bool(TARN_CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api,
                                        bool is_floating);
  // Stores a pointer to a constant string in *api; no characters are copied into a buffer of the
  // host's.
  bool(TARN_CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api,
                                         bool* is_floating);
  bool(TARN_CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  void(TARN_CLAP_ABI* destroy)(const clap_plugin_t* plugin);
  bool(TARN_CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
  bool(TARN_CLAP_ABI* get_size)(const clap_plugin_t* plugin, std::uint32_t* width,
                                std::uint32_t* height);
  bool(TARN_CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
  bool(TARN_CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin,
                                        clap_gui_resize_hints_t* hints);
  // Both values go in and out: the host proposes a size, and the plug-in replaces it with the
  // nearest one that set_size will accept.
  bool(TARN_CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width,
                                   std::uint32_t* height);
  bool(TARN_CLAP_ABI* set_size)(const clap_plugin_t* plugin, std::uint32_t width,
                                std::uint32_t height);
  bool(TARN_CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  bool(TARN_CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  void(TARN_CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
  bool(TARN_CLAP_ABI* show)(const clap_plugin_t* plugin);
  bool(TARN_CLAP_ABI* hide)(const clap_plugin_t* plugin);
};

// Every function: any thread.
struct clap_host_gui_t {
  void(TARN_CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
  bool(TARN_CLAP_ABI* request_resize)(const clap_host_t* host, std::uint32_t width,
                                      std::uint32_t height);
  bool(TARN_CLAP_ABI* request_show)(const clap_host_t* host);
  bool(TARN_CLAP_ABI* request_hide)(const clap_host_t* host);
  // With was_destroyed true the window is already gone, and the host still answers with the
  // plug-in's destroy.
  void(TARN_CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
};

struct clap_plugin_timer_support_t {
  void(TARN_CLAP_ABI* on_timer)(const clap_plugin_t* plugin, clap_id timer_id);  // main
};

struct clap_host_timer_support_t {
  // Writes the new timer's id, which on_timer later receives; keep it, since unregister_timer
  // needs it. The host may tick more slowly than period_ms asks.
  bool(TARN_CLAP_ABI* register_timer)(const clap_host_t* host, std::uint32_t period_ms,
                                      clap_id* timer_id);                            // main
  bool(TARN_CLAP_ABI* unregister_timer)(const clap_host_t* host, clap_id timer_id);  // main
};

enum : std::uint32_t {
  CLAP_POSIX_FD_READ = 1u << 0,
  CLAP_POSIX_FD_WRITE = 1u << 1,
  CLAP_POSIX_FD_ERROR = 1u << 2,
};

struct clap_plugin_posix_fd_support_t {
  void(TARN_CLAP_ABI* on_fd)(const clap_plugin_t* plugin, int fd, std::uint32_t flags);  // main
};

struct clap_host_posix_fd_support_t {
  // One registration per descriptor; modify_fd changes its flags. Unregister before closing the
  // descriptor, or the host goes on polling a number that may by then belong to another file.
  bool(TARN_CLAP_ABI* register_fd)(const clap_host_t* host, int fd, std::uint32_t flags);
  bool(TARN_CLAP_ABI* modify_fd)(const clap_host_t* host, int fd, std::uint32_t flags);
  bool(TARN_CLAP_ABI* unregister_fd)(const clap_host_t* host, int fd);
};

}  // extern "C"

// The sizes every host agrees on: 8-byte pointers on Linux x86-64 and Win64, 4-byte ones
// on Win32, where doubles and 64-bit integers still align to 8 inside structs.
namespace tarn::clapabi {
inline constexpr bool kWide = sizeof(void*) == 8;
// Picks the expected value for the target being built: pick(40, 24) is 40 with 8-byte pointers and
// 24 with 4-byte ones.
constexpr std::size_t pick(std::size_t wide, std::size_t narrow) { return kWide ? wide : narrow; }

// The C side sees these as one-byte bools; the three flags in clap_gui_resize_hints_t rely on it.
static_assert(sizeof(bool) == 1);
static_assert(sizeof(clap_version_t) == 12);
static_assert(sizeof(clap_plugin_entry_t) == pick(40, 24));
static_assert(sizeof(clap_plugin_factory_t) == pick(24, 12));
static_assert(sizeof(clap_plugin_descriptor_t) == pick(88, 48));
// A size alone does not notice a field that moved within its struct, so late fields are pinned by
// offset too. Two equal-sized fields swapped ahead of the pinned one still pass, so keep the
// declared order by hand.
static_assert(offsetof(clap_plugin_descriptor_t, features) == pick(80, 44));
static_assert(sizeof(clap_plugin_t) == pick(96, 48));
static_assert(offsetof(clap_plugin_t, on_main_thread) == pick(88, 44));
static_assert(sizeof(clap_host_t) == pick(88, 48));
static_assert(offsetof(clap_host_t, get_extension) == pick(56, 32));
static_assert(sizeof(clap_process_t) == pick(64, 40));
static_assert(offsetof(clap_process_t, in_events) == pick(48, 32));
static_assert(sizeof(clap_audio_buffer_t) == pick(32, 24));
static_assert(offsetof(clap_audio_buffer_t, constant_mask) == pick(24, 16));
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(sizeof(clap_event_param_value_t) == pick(56, 48));
static_assert(offsetof(clap_event_param_value_t, value) == pick(48, 40));
static_assert(offsetof(clap_event_param_value_t, key) == pick(40, 32));
static_assert(sizeof(clap_event_param_gesture_t) == 20);
// One number for all targets, as the struct holds no pointer: flags ends at 20, song_pos_beats
// aligns to 24, and the last field ends at 104.
static_assert(sizeof(clap_event_transport_t) == 104);
static_assert(offsetof(clap_event_transport_t, tsig_denom) == 102);
static_assert(sizeof(clap_input_events_t) == pick(24, 12));
static_assert(sizeof(clap_output_events_t) == pick(16, 8));
static_assert(sizeof(clap_audio_port_info_t) == pick(288, 276));
static_assert(offsetof(clap_audio_port_info_t, in_place_pair) == pick(280, 272));
// Equal on both widths only through padding: module ends at 1296 with 8-byte pointers and at 1292
// with 4-byte ones, where 4 bytes of padding bring min_value to 1296 as well.
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(offsetof(clap_param_info_t, module) == pick(272, 268));
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(sizeof(clap_window_t) == pick(16, 8));
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
// Fifteen function pointers. A function added to or dropped from the table fails here before it
// can shift the ones a host calls.
static_assert(sizeof(clap_plugin_gui_t) == pick(120, 60));
static_assert(sizeof(clap_plugin_params_t) == pick(48, 24));
static_assert(sizeof(clap_plugin_audio_ports_t) == pick(16, 8));
static_assert(sizeof(clap_plugin_state_t) == pick(16, 8));
static_assert(sizeof(clap_istream_t) == pick(16, 8));
static_assert(sizeof(clap_ostream_t) == pick(16, 8));
}  // namespace tarn::clapabi
