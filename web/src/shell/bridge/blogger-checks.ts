// The Blogger family's checks of what the native side answers, and the filter that decides
// which native failure texts the page may show. Every check answers a fresh value built from
// known keys only, or throws `BLOGGER_ERROR`. Pure: the Blogger panel may import them.

import { codePointLength, isPlainObject } from "../../model/text-rules";
import { need } from "./checks";

/** Every failed Blogger call, and every answer that fails its check. */
export const BLOGGER_ERROR = "Blogger işlemi tamamlanamadı.";

/** Whether a Google account is connected in a build that can reach Google. */
export interface BloggerStatus {
  configured: boolean;
  connected: boolean;
}

/** One blog of the connected account. */
export interface Blog {
  id: string;
  name: string;
  url: string;
}

/** The outcome of a submitted post. */
export interface PostReceipt {
  postId: string;
  status: "DRAFT" | "LIVE";
  url?: string;
}

/** Most blogs of one list. */
export const MAX_BLOGS = 200;
/** Most UTF-16 units of a blog name. */
export const MAX_BLOG_NAME = 200;
/** Most UTF-16 units of a Blogger address. */
export const MAX_BLOGGER_URL = 2048;
/** Most code points of a native failure text the page shows. */
export const MAX_MESSAGE = 300;

const REMOTE_ID = /^-?[0-9]{1,24}$/;
// Letters and digits of any script, the space, both apostrophes and . , – — ? -: what the
// native Blogger messages are written with, and nothing that could carry a server's text.
const SHOWN_MESSAGE = /^[\p{L}\p{Nd} ’'.,–—?-]+$/u;

/** The native failure text when it may be shown as it is, else `BLOGGER_ERROR`. */
export function bloggerMessage(error: unknown): string {
  return typeof error === "string" &&
    SHOWN_MESSAGE.test(error) &&
    codePointLength(error) <= MAX_MESSAGE
    ? error
    : BLOGGER_ERROR;
}

/** A status rebuilt with its two flags. */
export function bloggerStatus(value: unknown): BloggerStatus {
  need(isPlainObject(value), BLOGGER_ERROR);
  const { configured, connected } = value;
  need(typeof configured === "boolean" && typeof connected === "boolean", BLOGGER_ERROR);
  return { configured, connected };
}

/** An https address without credentials or port, in the parser's normalised form. */
export function bloggerUrl(value: unknown): string {
  need(typeof value === "string" && value.length <= MAX_BLOGGER_URL, BLOGGER_ERROR);
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(BLOGGER_ERROR);
  }
  need(
    url.protocol === "https:" && url.username === "" && url.password === "" && url.port === "",
    BLOGGER_ERROR,
  );
  return url.href;
}

/** The blogs of the account, each rebuilt; one bad entry fails the whole list. */
export function blogList(value: unknown): Blog[] {
  need(Array.isArray(value) && value.length <= MAX_BLOGS, BLOGGER_ERROR);
  return value.map((entry: unknown) => {
    need(isPlainObject(entry), BLOGGER_ERROR);
    const { id, name, url } = entry;
    need(typeof id === "string" && REMOTE_ID.test(id), BLOGGER_ERROR);
    need(
      typeof name === "string" && name.trim() !== "" && name.length <= MAX_BLOG_NAME,
      BLOGGER_ERROR,
    );
    return { id, name, url: bloggerUrl(url) };
  });
}

/** A receipt rebuilt; an empty address (missing, null, false, 0, "") is left out. */
export function bloggerReceipt(value: unknown): PostReceipt {
  need(isPlainObject(value), BLOGGER_ERROR);
  const { postId, status, url } = value;
  need(typeof postId === "string" && REMOTE_ID.test(postId), BLOGGER_ERROR);
  need(status === "DRAFT" || status === "LIVE", BLOGGER_ERROR);
  const receipt: PostReceipt = { postId, status };
  if (url === undefined || url === null || url === false || url === 0 || url === "") {
    return receipt;
  }
  return { ...receipt, url: bloggerUrl(url) };
}
