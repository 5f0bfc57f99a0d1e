// The Blogger family of the bridge, published as `window.tellora.blogger`. Its checks are
// not part of the program yet: until they are, every call is refused before anything is
// sent, and the family is not offered.

import type { BridgeFamily } from "./frame";

/** Every failed Blogger call. */
export const BLOGGER_ERROR = "Blogger işlemi tamamlanamadı.";

/** The Blogger calls of the bridge. */
export interface BloggerCalls {
  status(): Promise<unknown>;
  connect(): Promise<unknown>;
  cancelConnect(): Promise<void>;
  disconnect(): Promise<unknown>;
  listBlogs(): Promise<unknown>;
  /** Sends a post as a draft, or publishes it when `publish` is true. */
  submit(post: unknown, publish: boolean): Promise<unknown>;
  /** Opens a post of one of the user's blogs in the browser. */
  openPost(blogId: string, postId: string): Promise<unknown>;
}

/** The Blogger family. */
export function bloggerFamily(): BridgeFamily<{ blogger: BloggerCalls }> {
  const refuse = async (): Promise<never> => {
    throw new Error(BLOGGER_ERROR);
  };
  return {
    name: "blogger",
    offered: false,
    calls: {
      blogger: Object.freeze({
        status: refuse,
        connect: refuse,
        cancelConnect: refuse,
        disconnect: refuse,
        listBlogs: refuse,
        submit: refuse,
        openPost: refuse,
      }),
    },
  };
}
