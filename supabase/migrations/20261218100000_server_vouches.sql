-- What the database vouches for, whatever a client sends: the author's name on posts and
-- comments, the time a post or comment was written, the shape of display names; e-mail
-- addresses are kept with the accounts only; a post in the trash takes no likes or comments from others.
--
-- Run after 20261217100000_feed_tables.sql and 20261217100100_photos_bucket.sql. Safe to run
-- again: functions are replaced, triggers, policies and the constraint are dropped and made
-- anew, the index is created only when missing. Running the earlier files again gives every
-- column of profiles back to readers; run this one after them again.

-- E-mail addresses ----------------------------------------------------------------------------
-- A profile keeps no copy of its owner's address: the column stays, for clients that send it,
-- but is always empty, so no reader, filter, embedding or feed can show or probe it. The
-- address lives with the account in auth.users, and its owner has it in their session.

-- Cleared before the name rules below exist, so that old names are not checked here.
update public.profiles set email = null where email is not null;

-- Display names -------------------------------------------------------------------------------
-- A name is stored without white space around it and in composed form (NFC). It holds 1 to 24
-- characters and none of: control characters, invisible formatting characters (soft hyphen,
-- zero-width characters, direction marks and embeddings, word joiners, the byte order mark, tag
-- characters), line and paragraph separators, and the blank Hangul fillers. Two names are the
-- same name when their compatibility forms (NFKC) agree ignoring letter case, so "ｂｏ" is
-- taken when "Bo" is.

create or replace function public.profiles_tidy() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  new.email := null;
  if new.username is not null then
    new.username := normalize(regexp_replace(new.username,
      '^[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|'
      '[\u0009-\u000d\u0020\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$',
      '', 'g'), NFC);
  end if;
  return new;
end
$$;

drop trigger if exists profiles_tidy on public.profiles;
create trigger profiles_tidy
  before insert or update on public.profiles
  for each row execute function public.profiles_tidy();

-- Rows stored before this rule are left as they are (not valid); every new or changed name
-- is checked.
alter table public.profiles drop constraint if exists profiles_username_check;
alter table public.profiles add constraint profiles_username_check check (
  char_length(username) between 1 and 24
  and username is nfc normalized
  and username !~ ('[\u0001-\u001f\u007f-\u009f\u00ad\u034f\u0600-\u0605\u061c\u06dd\u070f'
    '\u0890\u0891\u08e2\u115f\u1160\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\u3164'
    '\ufeff\uffa0\ufff9-\ufffb\U000110bd\U000110cd\U00013430-\U0001343f\U0001bca0-\U0001bca3'
    '\U0001d173-\U0001d17a\U000e0001\U000e0020-\U000e007f]')
  and username !~ ('^[\u0020\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]|'
    '[\u0020\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]$')
) not valid;

create unique index if not exists profiles_username_nfkc_key
  on public.profiles (lower(normalize(username, NFKC)));

-- Author names and times of posts and comments ------------------------------------------------
-- A row written through the API gets its author's display name as it is at that moment and
-- the time of the writing; an update keeps both. The server's own roles (the dashboard,
-- service_role) may still import rows with names and times of their own.

create or replace function public.stamp_author_and_time() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if current_user not in ('anon', 'authenticated') then
    return new;
  end if;
  if tg_op = 'INSERT' then
    -- An author who has not claimed a name yet is shown as unknown, as the app does.
    new.username := coalesce(
      (select p.username from public.profiles p where p.id = new.user_id), 'okänd');
    new.created_at := now();
  else
    new.username := old.username;
    new.created_at := old.created_at;
  end if;
  return new;
end
$$;

drop trigger if exists posts_stamp_author_and_time on public.posts;
create trigger posts_stamp_author_and_time
  before insert or update on public.posts
  for each row execute function public.stamp_author_and_time();

drop trigger if exists comments_stamp_author_and_time on public.comments;
create trigger comments_stamp_author_and_time
  before insert or update on public.comments
  for each row execute function public.stamp_author_and_time();

-- Likes and comments of a post in the trash ---------------------------------------------------
-- Only a post the writer can see takes a like or a comment, so nobody but its author likes,
-- comments or moves a comment onto a post in the trash, nor learns from the answer that it
-- exists. (Reading them is limited to the author already.)

drop policy if exists "comments_insert_own" on public.comments;
create policy "comments_insert_own" on public.comments
  for insert to authenticated
  with check (user_id = (select auth.uid())::text
    and exists (
      select 1 from public.posts p
      where p.id = comments.post_id
        and (not p.trashed or p.user_id = (select auth.uid())::text)));

drop policy if exists "comments_update_own" on public.comments;
create policy "comments_update_own" on public.comments
  for update to authenticated
  using (user_id = (select auth.uid())::text)
  with check (user_id = (select auth.uid())::text
    and exists (
      select 1 from public.posts p
      where p.id = comments.post_id
        and (not p.trashed or p.user_id = (select auth.uid())::text)));

drop policy if exists "post_likes_insert_own" on public.post_likes;
create policy "post_likes_insert_own" on public.post_likes
  for insert to authenticated
  with check (user_id = (select auth.uid())::text
    and exists (
      select 1 from public.posts p
      where p.id = post_likes.post_id
        and (not p.trashed or p.user_id = (select auth.uid())::text)));

drop policy if exists "post_likes_update_own" on public.post_likes;
create policy "post_likes_update_own" on public.post_likes
  for update to authenticated
  using (user_id = (select auth.uid())::text)
  with check (user_id = (select auth.uid())::text
    and exists (
      select 1 from public.posts p
      where p.id = post_likes.post_id
        and (not p.trashed or p.user_id = (select auth.uid())::text)));
