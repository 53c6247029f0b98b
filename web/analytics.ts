import posthog, { type PostHogConfig } from 'posthog-js'

/**
 * The client's options beyond the product's three. The page holds the whole native bridge, stored keys
 * included, so the client may load no code of its own from elsewhere (remote configuration, extensions,
 * surveys, toolbar, site apps, recorders), records no session, and reads no text or attribute of what
 * the user clicks or types: events say that something happened, never what a message or input held.
 */
export const analyticsSafetyOptions = {
  advanced_disable_flags: true,
  disable_external_dependency_loading: true,
  disable_session_recording: true,
  enable_recording_console_log: false,
  disable_surveys: true,
  disable_web_experiments: true,
  opt_in_site_apps: false,
  advanced_disable_toolbar_metrics: true,
  capture_performance: false,
  capture_heatmaps: false,
  capture_dead_clicks: false,
  capture_exceptions: false,
  autocapture: { capture_copied_text: false },
  mask_all_text: true,
  mask_all_element_attributes: true,
} satisfies Partial<PostHogConfig>

/**
 * The client's options beyond the product's three: the safety options, and no scroll depth. The page itself
 * never scrolls (its lists scroll inside it), so the depth the client would report is always nought, while
 * measuring it reads the page's layout at every scroll event of every list, forcing a layout in each frame.
 */
export const analyticsClientOptions = { ...analyticsSafetyOptions, disable_scroll_properties: true } satisfies Partial<PostHogConfig>

/** Starts the product-analytics client; it only sends what it captures on its own. */
export function startAnalytics(): void {
  posthog.init(__ANALYTICS_TOKEN__, {
    api_host: __ANALYTICS_HOST__,
    defaults: '2025-05-24',
    person_profiles: 'always',
    ...analyticsClientOptions,
  })
}
