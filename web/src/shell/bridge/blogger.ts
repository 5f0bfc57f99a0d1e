// The Blogger family of the bridge, published as `window.tellora.blogger`: the seven calls of
// the Blogger commands. The post and ids go out unchanged, since the native commands check
// them; every answer is checked before the page sees it, and a failure shows the native text
// only when it passes the filter of `bloggerMessage`.

import {
  BLOGGER_ERROR,
  bloggerMessage,
  bloggerReceipt,
  bloggerStatus,
  blogList,
  type Blog,
  type BloggerStatus,
  type PostReceipt,
} from "./blogger-checks";
import { nativeFailure, type BridgeFamily, type BridgeFrame } from "./frame";

export { BLOGGER_ERROR } from "./blogger-checks";
export type { Blog, BloggerStatus, PostReceipt } from "./blogger-checks";

/** The Blogger calls of the bridge. */
export interface BloggerCalls {
  status(): Promise<BloggerStatus>;
  /** Connects a Google account in the browser; answers the new status. */
  connect(): Promise<BloggerStatus>;
  /** Ends a connection attempt that waits for the browser; also while the window closes. */
  cancelConnect(): Promise<void>;
  disconnect(): Promise<void>;
  listBlogs(): Promise<Blog[]>;
  /** Sends a post as a draft, or publishes it when `publish` is true. */
  submit(post: unknown, publish: boolean): Promise<PostReceipt>;
  /** Opens a published post of one of the user's blogs in the browser. */
  openPost(blogId: string, postId: string): Promise<void>;
}

const CANCEL_COMMAND = "blogger_cancel_connect";

/** The Blogger family over a frame. */
export function bloggerFamily(frame: BridgeFrame): BridgeFamily<{ blogger: BloggerCalls }> {
  /**
   * Runs one Blogger command. Refused before anything is sent once the bridge is disposed,
   * and during a close for all but the cancel, which the close itself may need.
   */
  async function bloggerCall(command: string, args: Record<string, unknown> = {}) {
    if (frame.closed || (frame.closing && command !== CANCEL_COMMAND)) {
      throw new Error(BLOGGER_ERROR);
    }
    try {
      return await frame.invokeRaw(command, args);
    } catch (error) {
      throw new Error(bloggerMessage(nativeFailure(error)));
    }
  }

  return {
    name: "blogger",
    offered: true,
    calls: {
      blogger: Object.freeze({
        status: async () => bloggerStatus(await bloggerCall("blogger_status")),
        connect: async () => bloggerStatus(await bloggerCall("blogger_connect")),
        cancelConnect: async () => void (await bloggerCall(CANCEL_COMMAND)),
        disconnect: async () => void (await bloggerCall("blogger_disconnect")),
        listBlogs: async () => blogList(await bloggerCall("blogger_list_blogs")),
        submit: async (post: unknown, publish: boolean) =>
          bloggerReceipt(await bloggerCall("blogger_submit", { post, publish })),
        openPost: async (blogId: string, postId: string) =>
          void (await bloggerCall("blogger_open_post", { blogId, postId })),
      }),
    },
  };
}
