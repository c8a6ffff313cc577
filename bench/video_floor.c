/* The least that any exporter of a folder of MP4 clips must do with FFmpeg's libavformat, linked
   in the usual way: open each file with the library as MP4 (no probe of its format), read its
   container and stream headers (no frame decoded), and write one quoted row of the fields that
   the tool's video columns show (raw: the codec's number, the rotation in degrees) to standard
   output and to a file, each stream written out at every line break. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <fcntl.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int WriteAll(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) return -1;
    bytes += written;
    size -= (size_t)written;
  }
  return 0;
}

/* The first stream of `type` in `container`, or NULL. */
static const AVStream *FirstStream(const AVFormatContext *container, enum AVMediaType type) {
  for (unsigned i = 0; i < container->nb_streams; ++i) {
    if (container->streams[i]->codecpar->codec_type == type) return container->streams[i];
  }
  return NULL;
}

/* The container tags that the tool's video columns read. */
static const char *const kTags[] = {"title",       "artist",    "album",       "product",       "date",
                                    "genre",       "comment",   "copyright",   "creation_time", "director",
                                    "WM/Director", "producer",  "WM/Producer", "written_by",    "writer",
                                    "WM/Writer",   "publisher", "WM/Publisher"};

/* Appends `value` to `row` (of `size` bytes, `*length` used) as a quoted field after a comma. */
static void Field(char *row, size_t size, int *length, const char *value) {
  if (*length >= 0 && (size_t)*length < size)
    *length += snprintf(row + *length, size - (size_t)*length, ",\"%s\"", value);
}

/* The display matrix's rotation of `stream` in degrees, as the library reads it; 0 for none. */
static double Rotation(const AVStream *stream) {
  const int32_t *matrix = (const int32_t *)av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, NULL);
  return matrix != NULL ? av_display_rotation_get(matrix) : 0;
}

/* Formats the row of the clip at `path` named `name` into `row`; its length, or -1. */
static int DescribeClip(const AVInputFormat *mp4, const char *path, const char *name, char *row,
                        size_t size) {
  AVFormatContext *container = NULL;
  if (avformat_open_input(&container, path, mp4, NULL) != 0) return snprintf(row, size, "\"%s\"\r\n", name);
  const AVStream *video = FirstStream(container, AVMEDIA_TYPE_VIDEO);
  const AVStream *audio = FirstStream(container, AVMEDIA_TYPE_AUDIO);
  int length = snprintf(
      row, size,
      "\"%s\",\"%lld\",\"%lld\",\"%d\",\"%d\",\"%d\",\"%d\",\"%d/%d\",\"%lld\",\"%lld\",\"%d\",\"%.0f\"",
      name, (long long)(container->duration / AV_TIME_BASE),
      audio != NULL ? (long long)audio->codecpar->bit_rate : 0LL,
      audio != NULL ? audio->codecpar->sample_rate : 0,
      audio != NULL ? audio->codecpar->ch_layout.nb_channels : 0, video != NULL ? video->codecpar->width : 0,
      video != NULL ? video->codecpar->height : 0, video != NULL ? video->avg_frame_rate.num : 0,
      video != NULL ? video->avg_frame_rate.den : 0,
      video != NULL ? (long long)video->codecpar->bit_rate : 0LL, (long long)container->bit_rate,
      video != NULL ? (int)video->codecpar->codec_id : 0, video != NULL ? Rotation(video) : 0.0);
  for (size_t i = 0; i < sizeof kTags / sizeof kTags[0]; ++i) {
    const AVDictionaryEntry *tag = av_dict_get(container->metadata, kTags[i], NULL, 0);
    Field(row, size, &length, tag != NULL ? tag->value : "");
  }
  if (length >= 0 && (size_t)length < size) length += snprintf(row + length, size - (size_t)length, "\r\n");
  avformat_close_input(&container);
  return length;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FOLDER OUTPUT\n", argv[0]);
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  const AVInputFormat *mp4 = av_find_input_format("mov");
  DIR *dir = opendir(argv[1]);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (dir == NULL || out < 0) {
    perror("video_floor");
    return 1;
  }
  char path[4096 + 256];
  char row[8192];
  const struct dirent *entry;
  while ((entry = readdir(dir)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    snprintf(path, sizeof path, "%s/%s", argv[1], entry->d_name);
    const int length = DescribeClip(mp4, path, entry->d_name, row, sizeof row);
    if (length < 0 || (size_t)length >= sizeof row) continue;
    if (WriteAll(STDOUT_FILENO, row, (size_t)length) != 0) return 1;
    if (WriteAll(out, row, (size_t)length) != 0) return 1;
  }
  closedir(dir);
  return close(out) == 0 ? 0 : 1;
}
