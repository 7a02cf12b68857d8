#pragma once
/* libkyrn_playlist: playlist and server-list XML files.
 *
 * A playlist is an XML document (UTF-8, beginning with the XML declaration):
 *   <KyrnContents id="" title="" author="">
 *     <KyrnContent id="...">
 *       <Title/> <Image/> <Description/> <Copyright/> <Date/>
 *     </KyrnContent> ...
 *   </KyrnContents>
 * A server list is read only:
 *   <Kyrnervers>
 *     <KyrnServer id="" globalip="" globalport="" status="" clientcount="" clientmax=""
 *                 framecount=""/> ...
 *   </Kyrnervers>
 *
 * Paths are UTF-8 byte strings; texts cross the interface as UTF-16 (kyrn_char) and are stored
 * as UTF-8. Records and strings handed out are freed with kyrn_free. A list belongs to one
 * thread at a time. Every step is logged through kyrn_log_message. */

#include "kyrn_common.h"

/* Capacities of the record fields in UTF-16 code units, terminator included. Longer texts are
 * cut (never inside a surrogate pair) and always NUL-terminated. */
#define KYRN_PLAYLIST_ID_SIZE 16
#define KYRN_PLAYLIST_TITLE_SIZE 256
#define KYRN_PLAYLIST_IMAGE_SIZE 1024
#define KYRN_PLAYLIST_DESCRIPTION_SIZE 2048
#define KYRN_PLAYLIST_COPYRIGHT_SIZE 64
#define KYRN_PLAYLIST_DATE_SIZE 32
#define KYRN_SERVERLIST_ID_SIZE 16
#define KYRN_SERVERLIST_GLOBALIP_SIZE 256

/* Attribute values are read through a buffer of this many bytes: at most 127 bytes of UTF-8
 * (cut at a character boundary). */
#define KYRN_PLAYLIST_ATTRIBUTE_SIZE 128

/* Opaque document trees. */
typedef struct kyrn_playlist kyrn_playlist;
typedef struct kyrn_serverlist kyrn_serverlist;

/* One playlist item, zero-filled before it is filled in. */
typedef struct kyrn_playlist_item {
  kyrn_char id[KYRN_PLAYLIST_ID_SIZE];
  kyrn_char Title[KYRN_PLAYLIST_TITLE_SIZE];
  kyrn_char Image[KYRN_PLAYLIST_IMAGE_SIZE]; /* path of a local image file owned by the item */
  kyrn_char Description[KYRN_PLAYLIST_DESCRIPTION_SIZE];
  kyrn_char Copyright[KYRN_PLAYLIST_COPYRIGHT_SIZE];
  kyrn_char Date[KYRN_PLAYLIST_DATE_SIZE];
} kyrn_playlist_item;

/* One server, zero-filled before it is filled in. clientcount, clientmax and framecount are
 * read only when status is 0. A number attribute that does not parse gives 0. */
typedef struct kyrn_serverlist_item {
  kyrn_char id[KYRN_SERVERLIST_ID_SIZE];
  kyrn_char globalip[KYRN_SERVERLIST_GLOBALIP_SIZE];
  int32_t globalport;
  int32_t status;
  int32_t clientcount;
  int32_t clientmax;
  int32_t framecount;
} kyrn_serverlist_item;

/* ---- Playlists ---------------------------------------------------------------------------- */

/* *list receives a new document: the declaration and a root KyrnContents with the attributes
 * id, title and author (UTF-8; null counts as empty). path is kept by pointer only. */
KYRN_API void kyrn_playlist_create_list(kyrn_playlist **list, const char *id, const char *title,
                                        const char *author, const char *path);

/* 0 loaded; 1 the file was missing and has been created (empty list) and loaded; -1 the file
 * opened but is not a readable XML document; -2 the file cannot be opened and create is 0;
 * -3 it cannot be opened, create is set, and the created file cannot be loaded either.
 * *list is null on every failure. */
KYRN_API int kyrn_playlist_load_list(kyrn_playlist **list, const char *path, int create);

/* Writes the list to a temporary file in path's folder, flushes it to the disk and renames it
 * over path, so path always holds either the old or the new whole list (a full disk or a crash
 * never leaves it cut). 0; -1 list null; -2 the file cannot be written (also for a null path;
 * path is then unchanged). */
KYRN_API int kyrn_playlist_save_list(kyrn_playlist *list, const char *path);

/* Frees the document (a null list is logged). */
KYRN_API void kyrn_playlist_destroy_list(kyrn_playlist *list);

/* Sets the list's thumbnail folder (copied; null or "" clears it): the only place where removing,
 * replacing or clearing items deletes the image files their Image elements name. A file is
 * deleted only when its path is absolute, it is a regular file (never a folder or a link) and
 * its folder, resolved with realpath, is the thumbnail folder (resolved the same way) or one
 * below it. Without a thumbnail folder no file is ever deleted. 0; -1 list null. */
KYRN_API int kyrn_playlist_set_thumbnail_folder(kyrn_playlist *list, const char *folder);

/* 0 and *title (null or a library string, reallocated in place) holds the root's title
 * attribute (empty when missing); -1 list null; -2 no KyrnContents element. */
KYRN_API int kyrn_playlist_get_list_title(kyrn_playlist *list, kyrn_char **title);

/* 0 (also for a null title: nothing changes); -1 list null; -2 no KyrnContents element. */
KYRN_API int kyrn_playlist_set_list_title(kyrn_playlist *list, const kyrn_char *title);

/* The number of KyrnContent elements under the root (0 without a root); -1 list null. */
KYRN_API int kyrn_playlist_item_count(kyrn_playlist *list);

/* A new record (freed with kyrn_free) for the index-th item from 0; null when there is none. */
KYRN_API kyrn_playlist_item *kyrn_playlist_get_item(kyrn_playlist *list, int index);

/* Called by kyrn_playlist_read_items with each item in turn: index from 0 and a record that is
 * valid during the call only (copy what is kept). Non-zero stops the walk. */
typedef int (*kyrn_playlist_item_visitor)(void *context, int index, const kyrn_playlist_item *item);

/* Reads every item in one pass, in order, handing each to visit as kyrn_playlist_get_item would
 * return it; one record is reused, so the walk costs the same for every item whatever the list's
 * length. The number of items visited (those before a stop included); -1 list or visit null.
 * The list must not be changed from visit. */
KYRN_API int kyrn_playlist_read_items(kyrn_playlist *list, kyrn_playlist_item_visitor visit,
                                      void *context);

/* Appends an item; each string may be null (an empty element is written). An existing item
 * with the same id (the first one, exact comparison) is removed first, deleting its image
 * within the thumbnail folder (kyrn_playlist_set_thumbnail_folder).
 * 0; -1 list null. */
KYRN_API int kyrn_playlist_add_item2(kyrn_playlist *list, const kyrn_char *id,
                                     const kyrn_char *title, const kyrn_char *image,
                                     const kyrn_char *description, const kyrn_char *copyright,
                                     const kyrn_char *date);

/* As kyrn_playlist_add_item2 with the record's six fields (each read up to its capacity).
 * -1 for a null list or a null item. */
KYRN_API int kyrn_playlist_add_item(kyrn_playlist *list, const kyrn_playlist_item *item);

/* Removes the index-th item; its image file is deleted first when it lies within the thumbnail
 * folder (kyrn_playlist_set_thumbnail_folder). 0; -1 when there is no such item. */
KYRN_API int kyrn_playlist_remove_item(kyrn_playlist *list, int index);

/* Removes every item (each removal deleting its image file within the thumbnail folder); 0,
 * or -1 for a null list. */
KYRN_API int kyrn_playlist_clear(kyrn_playlist *list);

/* ---- Server lists ------------------------------------------------------------------------- */

/* 0 loaded; -1 the file opened but is not readable XML; -2 the file cannot be opened.
 * *list is null on failure. path is kept by pointer only. */
KYRN_API int kyrn_serverlist_load(kyrn_serverlist **list, const char *path);

/* Frees the document (a null list is logged). */
KYRN_API void kyrn_serverlist_destroy(kyrn_serverlist *list);

/* The number of KyrnServer elements under the root Kyrnervers (0 without a root);
 * -1 list null. */
KYRN_API int kyrn_serverlist_item_count(kyrn_serverlist *list);

/* A new record (freed with kyrn_free) for the index-th server from 0; null when there is none. */
KYRN_API kyrn_serverlist_item *kyrn_serverlist_get_item(kyrn_serverlist *list, int index);

/* Called by kyrn_serverlist_read_items with each server in turn: index from 0 and a record that
 * is valid during the call only (copy what is kept). Non-zero stops the walk. */
typedef int (*kyrn_serverlist_item_visitor)(void *context, int index, const kyrn_serverlist_item *item);

/* Reads every server in one pass, in order, handing each to visit as kyrn_serverlist_get_item
 * would return it, so the walk costs the same for every server whatever the list's length. The
 * number of servers visited (those before a stop included); -1 list or visit null. The list
 * must not be changed from visit. */
KYRN_API int kyrn_serverlist_read_items(kyrn_serverlist *list, kyrn_serverlist_item_visitor visit,
                                        void *context);
